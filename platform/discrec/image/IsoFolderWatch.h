// Where the files of one folder of an ISO 9660 image's root lie, read from the image as it streams
// past: the primary volume descriptor points at the root directory, the root directory at the
// folder's directory, and that lists the files. genisoimage writes each of these before what it
// points at, and every directory before the files' data, so one pass over the stream suffices and
// only the few sectors of those directories are kept.
#ifndef DUPLICATOR_ISOFOLDERWATCH_H
#define DUPLICATOR_ISOFOLDERWATCH_H

#include "DRMediumFacts.h"

#include <QByteArray>

#include <map>

class IsoFolderWatch
{
  public:
    struct File {
        qint64 sector = 0; // its first sector in the image
        qint64 bytes = 0;
    };

    // folder is the folder's ISO 9660 name ("VIDEO_TS").
    explicit IsoFolderWatch(const QByteArray &folder) : m_folder(folder) {}

    // The next size bytes of the image, which start at its byte offset; call in stream order.
    void feed(qint64 offset, const char *data, qint64 size);
    // True once the folder's directory has been read.
    bool done() const { return m_stage == Stage::Done; }
    // The folder's files by their ISO 9660 names without their version (";1").
    const std::map<QByteArray, File> &files() const { return m_files; }

  private:
    enum class Stage { Descriptor, Root, Folder, Done, Lost };
    void want(qint64 sector, qint64 bytes, Stage next);
    void parse();

    QByteArray m_folder;
    Stage m_stage = Stage::Descriptor;
    qint64 m_wantAt = 16 * kDRSectorBytes; // the byte offset of the sectors wanted next
    qint64 m_wantBytes = kDRSectorBytes;
    QByteArray m_wanted; // as much of them as has passed
    std::map<QByteArray, File> m_files;
};

#endif
