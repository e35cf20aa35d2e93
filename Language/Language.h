// The Language library: every text the user sees, by key, in the current interface language.
//
// Each language is one resource file "Language/<file>.xml" in the application directory. All
// strings are NUL-terminated wide strings. Every pointer handed out belongs to the library and
// stays valid until MLInit or MLClose is called again; callers copy what they keep.
#ifndef DUPLICATOR_LANGUAGE_H
#define DUPLICATOR_LANGUAGE_H

#include <wchar.h>

#if defined(__GNUC__)
#define ML_EXPORT __attribute__((visibility("default")))
#else
#define ML_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Reads every resource file under "<appDir>/Language"; NULL means the folder that holds this
// library. A damaged file, or a name that is no regular file, is reported on standard error and
// skipped. "English" (or else the first language) becomes current. Returns the number of
// languages read.
ML_EXPORT int MLInit(const wchar_t *appDir);

// Makes the named language current. Returns 1, or 0 when no file has that name: the current
// language stays.
ML_EXPORT int MLLoadLanguageResByName(const wchar_t *name);

// The key's text in the current language; never NULL. A key without a text gives the key itself
// (NULL gives an empty text).
ML_EXPORT const wchar_t *MLGetText(const wchar_t *key);

// The key's text in English, the language that a damaged text of another falls back on; NULL when
// no English file was read or it has no text for the key.
ML_EXPORT const wchar_t *MLGetEnglishText(const wchar_t *key);

// Number of languages on offer.
ML_EXPORT int MLGetLanguageCount(void);

// Own name of language index (0 to count - 1), as MLLoadLanguageResByName accepts it; an empty
// text for any other index.
ML_EXPORT const wchar_t *MLGetLanguageName(int index);

// Frees every language; MLGetText then answers with the key.
ML_EXPORT void MLClose(void);

#ifdef __cplusplus
}
#endif

#endif
