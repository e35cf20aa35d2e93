#include "ProgressCommon.h"

#include "Melquist.h"
#include "TextHelpers.h"

static_assert(kPathChars == MQ_MAX_PATH, "the copy engine takes every path a path buffer holds");

int32_t StartCopy(void *engine, const wchar_t *destination, const wchar_t *source)
{
    char dst[kPathBufferChars];
    char src[kPathBufferChars];
    WideToLibraryBytes(destination, dst);
    WideToLibraryBytes(source, src);
    return MQCopyTo(engine, dst, src);
}

QString TextWithLines(const wchar_t *key, std::initializer_list<QString> lines)
{
    QString text = LangText(key);
    for (const QString &line : lines)
        if (!line.isEmpty())
            text += QLatin1Char('\n') + line;
    return text;
}

QString TextWithPath(const wchar_t *key, const QString &path)
{
    return LangText(key) + QLatin1Char(' ') + path;
}

QString CopyFailureReason(void *engine)
{
    MQ_Failure why{};
    MQGetFailure(engine, &why);
    const QString path = QString::fromUtf8(why.szPath);
    switch (why.nReason) {
    case MQ_WHY_FULL:
        return LangFormat(L"INF_CopyFull_Reason", {why.nNeededMiB, why.nFreeMiB});
    case MQ_WHY_READ:
        return TextWithPath(L"INF_CopyRead_Reason", path);
    case MQ_WHY_SOURCE_GONE:
        return TextWithPath(L"INF_CopySourceGone_Reason", path);
    case MQ_WHY_WRITE:
        return TextWithPath(L"INF_CopyWrite_Reason", path);
    case MQ_WHY_INTO_SOURCE:
        return LangText(L"INF_DstInSource_Caption");
    default:
        return QString();
    }
}

QString CopyRemovalLine(void *engine)
{
    MQ_Failure why{};
    if (MQGetFailure(engine, &why) == 0)
        return QString();
    return LangText(why.bRemoved ? L"INF_CopyNothingKept_Caption" : L"INF_CopyPartKept_Caption");
}
