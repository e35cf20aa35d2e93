#include "StartUp.h"

#include "FolderProbe.h"
#include "Language.h"
#include "Log.h"
#include "MainWindow.h"
#include "QtTranslations.h"
#include "SettingsKeys.h"
#include "TextHelpers.h"

#include <QApplication>
#include <QByteArray>
#include <QString>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::string CurrentDirectory()
{
    char buffer[PATH_MAX] = {};
    return getcwd(buffer, sizeof buffer - 1) ? std::string(buffer) : std::string();
}

// The folder of the running executable, from the kernel.
std::string ExecutableDirectory()
{
    char buffer[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return CurrentDirectory();
    std::string path(buffer, size_t(length));
    return path.substr(0, path.rfind('/'));
}

// Drops empty and "." components of an absolute path: "/opt/./bin" gives "/opt/bin".
std::string WithoutDotComponents(const std::string &path)
{
    std::string out;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".")
            out += "/" + part;
        start = end + 1;
    }
    return out.empty() ? std::string("/") : out;
}

} // namespace

void EnsureUtf8Locale()
{
    std::setlocale(LC_ALL, "");
    const char *codeset = nl_langinfo(CODESET);
    if (!codeset || std::strcmp(codeset, "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

std::string AppDirFromProgramPath(const char *argv0, const std::string &cwd)
{
    const std::string program = argv0 ? argv0 : "";
    if (program.find('/') == std::string::npos)
        return ExecutableDirectory();
    // A relative path names the executable from the current folder; the executable's own folder
    // is the application directory, never the current folder itself (which could hold anything).
    const std::string path = program[0] == '/' ? program : cwd + "/" + program;
    return WithoutDotComponents(path.substr(0, path.rfind('/')));
}

void SettleInterfaceLanguage()
{
    if (const wchar_t *name = KTGetConfigStrPtr(kLanguageNameKey)) {
        const std::wstring copy = name;
        MLLoadLanguageResByName(copy.c_str());
    } else {
        MLLoadLanguageResByName(kDefaultLanguageName);
        KTSetConfigStr(kLanguageNameKey, kDefaultLanguageName);
    }
}

std::string HomeFolder(const char *passwordHome, const char *environmentHome)
{
    // A program run with a HOME of its own (a test, a sandbox) keeps its files there.
    if (environmentHome && environmentHome[0] == '/')
        return environmentHome;
    return passwordHome ? passwordHome : "";
}

LoginUser CurrentLoginUser()
{
    LoginUser user;
    const passwd *entry = getpwuid(getuid());
    if (entry && entry->pw_name)
        user.login = entry->pw_name;
    user.home = HomeFolder(entry ? entry->pw_dir : nullptr, std::getenv("HOME"));
    return user;
}

void SettleBufferDirectory(const LoginUser &user)
{
    // Without any home folder there is no default: an empty buffer directory, which the main
    // window's buffer check reports at once, instead of a "/DVDTemp" that no job can write.
    const std::string defaultBuffer =
        user.home.empty() ? std::string() : user.home + "/" + kBufferFolderName;
    const wchar_t *stored = KTGetConfigStrPtr(kBufferDirectoryKey);
    const std::string storedBytes = stored ? WideToQString(stored).toStdString() : std::string();
    if (!stored || storedBytes.find(user.login) == std::string::npos)
        KTSetConfigStr(kBufferDirectoryKey, Utf8ToWide(defaultBuffer).c_str());
    // A home folder that cannot be listed gets nothing created.
    if (!user.home.empty() && FolderListsEntry(user.home, kBufferFolderName) == 0)
        mkdir(defaultBuffer.c_str(), 0755);
}

int RunProgram(int argc, char **argv, const std::function<void(MainWindow *)> &whenShown)
{
    EnsureUtf8Locale();
    const std::string appDir =
        AppDirFromProgramPath(argc > 0 ? argv[0] : nullptr, CurrentDirectory());
    SetAppPath(Utf8ToWide(appDir).c_str());
    MLInit(nullptr);
    KTLogInit(nullptr, 1, 0, 0);
    InitGlobalConfig(L"Config.xml", L"config_root", L"1.0", 0);
    SettleInterfaceLanguage();

    auto application = std::make_unique<QApplication>(argc, argv);
    LoadQtTranslations();
    SettleBufferDirectory(CurrentLoginUser());

    auto *window = new MainWindow(nullptr);
    window->setWindowTitle(LangText(L"Product_Name"));
    window->setVisible(true);
    window->update();
    if (whenShown)
        whenShown(window);
    application->exec();

    delete window;
    application.reset();
    MLClose();
    ShutdownGlobalConfig();
    KTLogUninit();
    return 0;
}
