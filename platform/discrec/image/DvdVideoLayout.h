// Where the files of a DVD-Video's VIDEO_TS folder go on the disc. A player seeks by the sector
// addresses written inside the IFO files, counted from the first sector of VIDEO_TS.IFO, not
// through the file system: the video manager's backup and menu VOB, each title set's start, and in
// each title set its backup, menu VOB and title VOBs. The files are laid out in the standard order
// (VIDEO_TS.IFO, VIDEO_TS.VOB, VIDEO_TS.BUP, then each title set's IFO, VOBs and BUP, names
// compared regardless of case), and where an IFO asks for more room than the files before fill, a
// gap is left. Where an IFO's header cannot be read, its backup (the BUP) gives the addresses, as a
// player takes them.
#ifndef DUPLICATOR_DVDVIDEOLAYOUT_H
#define DUPLICATOR_DVDVIDEOLAYOUT_H

#include <QString>

#include <vector>

struct DvdVideoFile {
    QString name;         // as it is spelt in the folder; on the disc it is spelt in capitals
    qint64 bytes = 0;     // the file's size
    qint64 sectors = 0;   // the file's size in sectors of 2,048 bytes, rounded up
    qint64 gapBefore = 0; // sectors to leave free before the file
};

// The DVD-Video files of the folder videoTs in their standard order, each with the gap before it.
// Files whose IFO cannot be read, or a title set that no title points at, follow on without a
// gap; when the IFOs ask for a place that the files before it already fill (they do not belong
// together), or for more room than a disc holds, no file gets a gap. Empty when the folder holds
// no DVD-Video file. Of two files whose names differ in case only, the one spelt in capitals (else
// the first by name) is the DVD-Video file.
std::vector<DvdVideoFile> dvdVideoLayout(const QString &videoTs);

// True for the name (in any case) of a DVD-Video file: VIDEO_TS or VTS_nn_n with IFO, VOB or BUP.
bool isDvdVideoFileName(const QString &name);

// The name, as spelt in folder, of its subfolder standardName ("VIDEO_TS", "AUDIO_TS") in any
// case, links followed; the standard spelling when there are several; "" when there is none.
QString dvdFolderName(const QString &folder, const QString &standardName);

// The first entry name of folder whose bytes are not UTF-8, or "" when every name is. Such a name
// has no form on the disc (Joliet and UDF names are Unicode) and cannot be given one without
// renaming the file.
QByteArray nameNotUtf8(const QString &folder);

#endif
