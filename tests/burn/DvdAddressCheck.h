// Reads a burnt DVD-Video image the way a player does: the sector addresses inside its IFO files
// (through libdvdread), compared with where each file lies in the image's ISO 9660 and Joliet trees
// (isoinfo) and its UDF tree (libdvdread's UDF reader).
#ifndef DUPLICATOR_TESTS_DVDADDRESSCHECK_H
#define DUPLICATOR_TESTS_DVDADDRESSCHECK_H

#include <string>
#include <vector>

struct DvdAddressCheck {
    int addresses = 0; // IFO addresses compared, each in all three trees
    int gaps = 0;      // places where the ISO 9660 tree leaves sectors between two files
    std::vector<std::string> files; // the files of /VIDEO_TS by their ISO 9660 extents, in order
    std::string mismatches; // one line for each address a tree does not honour; "" when none
};

// Every address that the video manager gives (its backup, its menu VOB, each title's title set)
// and that each title set gives (its backup, menu VOB and title VOB), counted from VIDEO_TS.IFO.
DvdAddressCheck CheckDvdAddresses(const std::string &image);

// The files and folders of the UDF tree of image ("/VIDEO_TS/VTS_01_1.VOB"), sorted, as a small
// reader of its directories sees them: unlike libdvdread's, which finds a name in any case, it
// gives each name as it is spelt.
std::vector<std::string> UdfFiles(const std::string &image);

// Makes the DVD-Video in videoTs (made by dvdauthor) ask for gaps inside and between its title
// sets, as a title set's IFO may: the second title set starts 8 sectors after the first one ends
// (in VIDEO_TS.IFO and .BUP), and in it the title VOB starts 4 sectors after the IFO and the
// backup 2 more after the VOB (in VTS_02_0.IFO and .BUP). False when a file cannot be changed.
bool AddTitleSetGaps(const std::string &videoTs);
// Adds add to the big-endian 32-bit field at byte offset of the IFO (or BUP) file at path.
bool AddToIfoField(const std::string &path, long offset, long add);
// Zeroes the header (the first sector) of the IFO file at path, as a damaged disc may give it;
// its backup keeps the addresses. False when the file cannot be changed.
bool ZeroIfoHeader(const std::string &path);

#endif
