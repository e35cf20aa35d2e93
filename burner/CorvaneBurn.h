// Pieces of the burn exports that the library's own code shares.
#ifndef DUPLICATOR_CORVANEBURN_H
#define DUPLICATOR_CORVANEBURN_H

#include "DRShared.h"

#include <QString>

// The volume name as the disc gets it, NUL-terminated in out: at most 255 bytes of name, cut at a
// whole character. A UTF-8 name is kept as it is; a byte that is no part of a UTF-8 character keeps
// its low seven bits, '_' where that would be a control character.
void MaskVolumeName(const char *name, char out[256]);
// The masked name as the track takes it.
QString VolumeNameString(const char *name);

// The BURN_STATE_* value of a burn state string; BURN_STATE_NONE for any state not listed.
int BurnStateFromString(const char *state);

#endif
