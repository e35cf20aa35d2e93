// The steps of the program's start that need no window: the locale, the application directory,
// the interface language and the buffer directory. main() runs them in its fixed order.
#ifndef DUPLICATOR_STARTUP_H
#define DUPLICATOR_STARTUP_H

#include <string>

// Sets the locale from the environment and falls back to C.UTF-8 when its character type is not
// UTF-8, so that wide texts convert to and from UTF-8. Call it before any conversion.
void EnsureUtf8Locale();

#endif
