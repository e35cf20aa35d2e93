// The names a copy gives what it copies. A disc mounted without name mapping shows ISO 9660
// versions ("VIDEO_TS.IFO;1"), one without Joliet may show its names in lower case
// ("video_ts/video_ts.ifo"); players look for VIDEO_TS/VIDEO_TS.IFO.
#ifndef MELQUIST_DVDNAMES_H
#define MELQUIST_DVDNAMES_H

#include <string>

namespace melquist
{

// True when name is folder ("VIDEO_TS", "AUDIO_TS") in any case.
bool IsDvdFolderName(const std::string &name, const char *folder);

// The name under which a file called name is written: without an ISO 9660 version (";" and
// digits at the end, with a "." right before them, as the kernel drops them when it maps a disc's
// names), and, when dvdVideoFile is set (a file of VIDEO_TS), a DVD-Video file name (VIDEO_TS.IFO,
// VTS_01_1.VOB, ...) in any case in capitals. A name that would be left empty stays as it is.
std::string CopiedFileName(const std::string &name, bool dvdVideoFile);

} // namespace melquist

#endif
