// Pieces of the burn exports that the library's own code shares.
#ifndef DUPLICATOR_CORVANEBURN_H
#define DUPLICATOR_CORVANEBURN_H

#include "DRShared.h"

// The volume name as the disc gets it: at most 255 bytes of name, each byte cut to its low seven
// bits, NUL-terminated in out.
void MaskVolumeName(const char *name, char out[256]);

// The BURN_STATE_* value of a burn state string; BURN_STATE_NONE for any state not listed.
int BurnStateFromString(const char *state);

#endif
