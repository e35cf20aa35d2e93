// What the two progress dialogs share: the tick at which they look at their job and the start of
// the copy engine's copy.
#ifndef DUPLICATOR_PROGRESSCOMMON_H
#define DUPLICATOR_PROGRESSCOMMON_H

#include <stdint.h>

#include <QString>

// A progress dialog looks at its job once a second.
constexpr int kProgressTickMs = 1000;

// MQCopyTo of engine with the two wide paths in the 8-bit form the libraries take (at most
// kPathChars bytes each): copies the folder source into destination. MQCopyTo's result.
int32_t StartCopy(void *engine, const wchar_t *destination, const wchar_t *source);

// A failure box's text: the text of its key, then, on a line of its own, the cause (left off when
// empty).
QString WithCauseLine(const QString &text, const QString &cause);

#endif
