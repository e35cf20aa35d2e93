// The program's settings in the global configuration (InitGlobalConfig, KTGetConfigStrPtr,
// KTSetConfigStr): the one home of each key's name, and of the interface language's default.
#ifndef DUPLICATOR_SETTINGSKEYS_H
#define DUPLICATOR_SETTINGSKEYS_H

// The interface language, by the name that the Language library gives it.
inline constexpr wchar_t kLanguageNameKey[] = L"Language.Name";
// The language that start-up loads and stores when kLanguageNameKey has no value.
inline constexpr wchar_t kDefaultLanguageName[] = L"English";

// The buffer directory: each burn job is copied into a folder of its name there before the burn.
inline constexpr wchar_t kBufferDirectoryKey[] = L"Directory.Buffer";

#endif
