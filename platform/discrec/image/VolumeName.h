// The volume name of a disc in the form each of its file systems holds it. genisoimage names all
// three from its -V argument (UTF-8, at most 32 bytes), but copies it into the ISO 9660 descriptor
// byte for byte, where only 7-bit characters are legal, and makes the Joliet name out of those 32
// bytes, which garbles a name whose characters take several bytes each. So -V carries the name for
// UDF, and the ISO 9660 and Joliet names are written into the image's volume descriptors as the
// image streams past (writeVolumeNames).
#ifndef DUPLICATOR_VOLUMENAME_H
#define DUPLICATOR_VOLUMENAME_H

#include <QByteArray>
#include <QtGlobal>

struct VolumeNames {
    QByteArray udf;     // UTF-8, whole characters, at most 32 bytes: genisoimage's -V
    QByteArray iso9660; // the 32-byte ISO 9660 field: printable ASCII, padded with spaces
    QByteArray joliet;  // the 32-byte Joliet field: 16 UCS-2 characters, big-endian, space-padded
    bool isEmpty() const { return udf.isEmpty(); }
};

// The names of a disc called utf8Name (empty for no name). Characters that no volume name may hold
// (control characters, those beyond UCS-2, and * / : ; ? \ which Joliet and UDF refuse) become
// '_'; the ISO 9660 name is the closest 7-bit form ("Ägypten – Nil" gives "Agypten - Nil"). Each is
// cut at a whole character to its field.
VolumeNames volumeNames(const QByteArray &utf8Name);

// Writes the ISO 9660 and Joliet names into the primary and the Joliet volume descriptors that lie
// in the first size bytes of an image (from sector 16 to the set's terminator); nothing else of
// the image changes. Does nothing for empty names.
void writeVolumeNames(char *image, qint64 size, const VolumeNames &names);

#endif
