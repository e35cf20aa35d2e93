/*
 * Shares two helpers between the progress dialogs: a failure-box text with an optional cause line,
 * and the engine copy started from wide paths.
 */
#include "ProgressCommon.h"

#include "Melquist.h"
#include "TextHelpers.h"

static_assert(kPathChars == MQ_MAX_PATH, "the copy engine takes every path a path buffer holds");

QString WithCauseLine(const QString &text, const QString &cause)
{
    return cause.isEmpty() ? text : text + QLatin1Char('\n') + cause;
}

int32_t StartCopy(void *engine, const wchar_t *destination, const wchar_t *source)
{
    // Each buffer holds kPathChars bytes and a terminator.
    char dst[kPathBufferChars];
    char src[kPathBufferChars];
    WideToLibraryBytes(destination, dst);
    WideToLibraryBytes(source, src);
    return MQCopyTo(engine, dst, src);
}
