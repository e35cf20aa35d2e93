// The program's start and end: the locale, the application directory, the libraries, the
// interface language, the buffer directory, the main window and the event loop, then everything
// taken down again in the reverse order. main() is RunProgram; the start-up benchmark runs the
// same steps.
#ifndef DUPLICATOR_STARTUP_H
#define DUPLICATOR_STARTUP_H

#include <functional>
#include <string>

class MainWindow;

// Sets the locale from the environment and falls back to C.UTF-8 when its character type is not
// UTF-8, so that wide texts convert to and from UTF-8. Call it before any conversion.
void EnsureUtf8Locale();

// The application directory for the program path argv0: the folder that holds the executable,
// without a trailing '/'. A path that begins with '.' is taken relative to cwd; a path without
// any '/' (started through PATH) gives the folder of the running executable.
std::string AppDirFromProgramPath(const char *argv0, const std::string &cwd);

// Loads the language named by "Language.Name"; without a value, loads "English" and stores it.
void SettleInterfaceLanguage();

// The user whose folders the program uses: the login of the password entry of the real user id,
// and the home folder as HomeFolder gives it.
struct LoginUser {
    std::string login; // the user name; empty without a password entry
    std::string home;  // the home folder; empty when there is none at all
};
LoginUser CurrentLoginUser();

// The home folder, as Qt and GLib take it: $HOME (environmentHome, may be NULL) when it is set and
// absolute, else the password entry's (passwordHome, may be NULL); empty when neither names one.
std::string HomeFolder(const char *passwordHome, const char *environmentHome);

// The name of a buffer directory that the program makes: in the home folder by default, in a
// folder chosen in the settings dialog.
constexpr char kBufferFolderName[] = "DVDTemp";

// Stores home + "/DVDTemp" (empty when there is no home) as "Directory.Buffer" when that key has
// no value or its value does not contain login; then creates home + "/DVDTemp" when the home
// folder lists no entry of that name.
void SettleBufferDirectory(const LoginUser &user);

// The whole run: start-up, the main window, the event loop, shut-down. whenShown, when given, is
// called with the main window once it has been shown. Returns 0.
int RunProgram(int argc, char **argv, const std::function<void(MainWindow *)> &whenShown = {});

#endif
