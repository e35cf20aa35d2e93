// What of a folder the disc's file systems cannot hold under its name, looked for before the
// folder is laid out (GenisoimageLayout.h), so that a burn that would drop, cut or rename a file
// fails before anything is written. The disc holds Joliet names of up to 103 UTF-16 characters
// (genisoimage's -joliet-long), which spell the characters that Joliet does not take (control
// characters and * / : ; ? \) as '_', and UDF names as they are; folders at any depth, so long as
// a path on the disc keeps within what genisoimage can read (PATH_MAX bytes with its "./").
#ifndef DUPLICATOR_DISCNAMES_H
#define DUPLICATOR_DISCNAMES_H

#include "DRShared.h"

#include <QString>

struct DiscNameProblem {
    int kind = BURN_FAILURE_NONE; // BURN_FAILURE_NAME_TOO_LONG, _NAME_TAKEN, _UNREADABLE, _TOO_DEEP
    QString discPath;             // the file or folder as the disc would name it ("VIDEO_TS/a.txt")
};

// The longest Joliet name that genisoimage writes with -joliet-long, in UTF-16 characters.
inline constexpr int kJolietLongNameChars = 103;

// The first file or folder (in name order) of what goes on the disc of folder that the disc
// cannot hold under its name, or cannot be read: of a folder that holds a DVD-Video, its VIDEO_TS
// (the DVD-Video files under their upper-case names) and AUDIO_TS; of any other, all of it. Links
// count as what they point at; what is neither a file nor a folder goes on no disc and is passed
// over. kind BURN_FAILURE_NONE when the disc holds it all.
DiscNameProblem findNameTheDiscCannotHold(const QString &folder);

// A name as Joliet spells it.
QString jolietSpelling(const QString &name);

#endif
