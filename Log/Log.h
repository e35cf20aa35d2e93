// The Log library: the application directory, the log, the global configuration and read-only
// configuration files by path.
//
// The global configuration lives in $XDG_CONFIG_HOME/duplicator/ (default ~/.config/duplicator/).
// A dotted key such as "Language.Name" is a nested element <Language><Name>...</Name></Language>
// under the root. Every store writes the whole file to a temporary file and renames it over the old
// one, so the settings file is never left half-written. All strings are NUL-terminated wide
// strings. A string handed out belongs to the library and stays valid until the next call for the
// same key (of the same handle) or until its file is closed.
#ifndef DUPLICATOR_LOG_H
#define DUPLICATOR_LOG_H

#include <wchar.h>

#if defined(__GNUC__)
#define KT_EXPORT __attribute__((visibility("default")))
#else
#define KT_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Records the application directory (given without a trailing '/').
KT_EXPORT void SetAppPath(const wchar_t *dir);

// Copies the application directory into buffer, which holds length + 1 characters (the text is cut
// to length characters and always NUL-terminated). Returns the number of characters copied.
KT_EXPORT int GetAppPath(wchar_t *buffer, int length);

// Starts the log: lines go to standard error. logFile, level, flags and reserved are accepted for
// the program's call (NULL, 1, 0, 0) and not used. Returns 1.
KT_EXPORT int KTLogInit(const wchar_t *logFile, unsigned int level, unsigned int flags,
                        unsigned long reserved);

// Opens the global configuration file (a plain name lies in the user's configuration folder; an
// absolute path is used as given) with the given root element and version. A missing file starts
// empty. A damaged one, one larger than 1 MiB or nested deeper than 64 elements, or anything but a
// regular file in its place (a folder, a FIFO), is renamed to "<file>.damaged" (when that name is
// taken, to "<file>.damaged.2", ".3" and on: no earlier one is replaced), reported, and starts
// empty. A file that is there but cannot be read (no permission, a read error), or a damaged one
// that cannot be set aside, is reported and left exactly as it is: the configuration starts
// empty and no store of this run writes the file.
// Returns 1, or 0 when the configuration folder cannot be made or an argument is missing.
KT_EXPORT int InitGlobalConfig(const wchar_t *file, const wchar_t *root, const wchar_t *version,
                               unsigned long reserved);

// The key's value, or NULL when it has none (or the configuration is not open).
KT_EXPORT const wchar_t *KTGetConfigStrPtr(const wchar_t *key);

// Stores the value and writes the file at once. Returns 1 when the file was written; 0 when the
// key is malformed or more than 63 parts deep, the configuration is not open, or the file could
// not be written or is left as it was found (the old file stays as it was; the value is kept for
// this run and written with the next store that can write). A store that would make the file
// larger than 1 MiB is refused and reported: the value is not kept.
KT_EXPORT int KTSetConfigStr(const wchar_t *key, const wchar_t *value);

// Opens a configuration file by full path for reading. Never NULL: a missing or damaged file, or
// one that is no regular file (reported), gives a handle whose every key is empty. Close it with
// ConfigFileDestroy.
KT_EXPORT void *ConfigFileInit(const wchar_t *path);

// The key's value in that file; an empty text (never NULL) when the key or the handle is missing.
KT_EXPORT const wchar_t *ConfigGetStrPtr(void *handle, const wchar_t *key);

// Copies the key's value into buffer, which holds length characters including the NUL (the value
// is cut to fit). Returns 1 when the key has a value, 0 otherwise (buffer then holds "").
KT_EXPORT int ConfigGetStrEx(void *handle, const wchar_t *key, wchar_t *buffer, int length);

// Closes a handle from ConfigFileInit; NULL is ignored.
KT_EXPORT void ConfigFileDestroy(void *handle);

// Closes the global configuration; every pointer from KTGetConfigStrPtr becomes invalid.
KT_EXPORT void ShutdownGlobalConfig(void);

// Ends the log.
KT_EXPORT void KTLogUninit(void);

#ifdef __cplusplus
}
#endif

#endif
