// What the two progress dialogs share: the tick at which they look at their job, the start of
// the copy engine's copy, and the texts that say why a job failed.
#ifndef DUPLICATOR_PROGRESSCOMMON_H
#define DUPLICATOR_PROGRESSCOMMON_H

#include <QString>

#include <initializer_list>
#include <stdint.h>

// A progress dialog looks at its job once a second.
constexpr int kProgressTickMs = 1000;

// MQCopyTo of engine with the two wide paths in the 8-bit form the libraries take (at most
// kPathChars bytes each): copies the folder source into destination. MQCopyTo's result.
int32_t StartCopy(void *engine, const wchar_t *destination, const wchar_t *source);

// A box's text: the language text of key, then each line that is not empty on a line of its own
// under it (a failure's reason, what became of the job's files).
QString TextWithLines(const wchar_t *key, std::initializer_list<QString> lines);

// A language text that ends where a path follows, and the path after it: the path is never part
// of a format.
QString TextWithPath(const wchar_t *key, const QString &path);

// Why the engine's last copy failed, as a line in the current language; empty when the engine
// gives no reason.
QString CopyFailureReason(void *engine);

// What became of the files of the engine's last copy, which failed or was cancelled: nothing
// of it kept, or some of it left behind.
QString CopyRemovalLine(void *engine);

#endif
