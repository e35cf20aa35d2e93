#include "VolumeName.h"

#include "DRMediumFacts.h"

#include <QString>

#include <cstring>

namespace
{

constexpr int kFieldBytes = 32;   // the volume identifier of an ISO 9660 volume descriptor
constexpr int kFieldOffset = 40;  // its place in the descriptor
constexpr int kEscapeOffset = 88; // a supplementary descriptor's escape sequences
constexpr qint64 kSectorBytes = kDRSectorBytes;
constexpr qint64 kFirstDescriptor = 16;

// The name with every character that no volume name may hold replaced by '_'.
QString legalName(const QString &name)
{
    QString out;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate())
            ++i; // one character beyond UCS-2, one '_'
        const bool refused = c.isSurrogate() || c.category() == QChar::Other_Control ||
                             (c.unicode() < 0x80 && strchr("*/:;?\\", c.toLatin1()));
        out += refused ? QChar(u'_') : c;
    }
    return out;
}

// The closest 7-bit form of a legal name: accents dropped, dashes, quotes and spaces of other
// kinds made plain, every other character '_'.
QByteArray asciiForm(const QString &name)
{
    QByteArray out;
    for (const QChar c : name.normalized(QString::NormalizationForm_KD)) {
        const char16_t u = c.unicode();
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        if (u >= 0x20 && u < 0x7f)
            out += static_cast<char>(u);
        else if (u >= 0x2010 && u <= 0x2015)
            out += '-';
        else if (u == 0x2018 || u == 0x2019)
            out += '\'';
        else if (u == 0x201c || u == 0x201d)
            out += '"';
        else if (c.isSpace())
            out += ' ';
        else
            out += '_';
    }
    return out;
}

// The first characters of name whose UTF-8 takes at most bytes bytes.
QByteArray utf8Within(const QString &name, int bytes)
{
    QByteArray out;
    for (const QChar c : name) {
        const QByteArray one = QString(c).toUtf8();
        if (out.size() + one.size() > bytes)
            break;
        out += one;
    }
    return out;
}

} // namespace

VolumeNames volumeNames(const QByteArray &utf8Name)
{
    VolumeNames names;
    const QString name = legalName(QString::fromUtf8(utf8Name));
    if (name.isEmpty())
        return names;
    names.udf = utf8Within(name, kFieldBytes);
    names.iso9660 = asciiForm(name).left(kFieldBytes).leftJustified(kFieldBytes, ' ');
    for (int i = 0; i < kFieldBytes / 2; ++i) {
        const char16_t u = i < name.size() ? name[i].unicode() : u' ';
        names.joliet += static_cast<char>(u >> 8);
        names.joliet += static_cast<char>(u & 0xff);
    }
    return names;
}

void writeVolumeNames(char *image, qint64 size, const VolumeNames &names)
{
    if (names.isEmpty())
        return;
    for (qint64 at = kFirstDescriptor * kSectorBytes; at + kSectorBytes <= size;
         at += kSectorBytes) {
        char *descriptor = image + at;
        const unsigned char type = static_cast<unsigned char>(descriptor[0]);
        if (memcmp(descriptor + 1, "CD001", 5) != 0 || type == 255)
            return;
        // A supplementary descriptor is Joliet's when it announces UCS-2 (levels 1 to 3).
        const char *escape = descriptor + kEscapeOffset;
        const bool joliet = type == 2 && escape[0] == '%' && escape[1] == '/' &&
                            (escape[2] == '@' || escape[2] == 'C' || escape[2] == 'E');
        if (type == 1)
            memcpy(descriptor + kFieldOffset, names.iso9660.constData(), kFieldBytes);
        else if (joliet)
            memcpy(descriptor + kFieldOffset, names.joliet.constData(), kFieldBytes);
    }
}
