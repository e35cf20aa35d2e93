// The titles of a DVD-Video as libdvdread sees them, one line each, for comparing two copies.
#ifndef DUPLICATOR_TESTS_DVDTITLES_H
#define DUPLICATOR_TESTS_DVDTITLES_H

#include <string>
#include <vector>

// "title 1: set 1, chapters 1, angles 1, length 00:00:03.00" for each title of the disc, folder or
// image at path; empty when libdvdread cannot open it.
std::vector<std::string> DvdTitles(const std::string &path);

#endif
