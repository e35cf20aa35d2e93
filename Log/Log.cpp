// The settings file is kept as a parsed document, so keys this program does not know survive a
// store. Values handed out are cached per key as wide strings; a cache entry changes only when the
// same key is asked for again.
//
// The file holds a few short entries. One larger or deeper than any this library writes is set
// aside like a damaged one, and a store that would make the file larger than that is refused, so
// that reading, keeping and writing the settings stay small whatever the file held.
#include "Log.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "XmlFile.h"

namespace
{

std::mutex g_mutex;
std::wstring g_appPath;

// The bounds of a settings file: far beyond the program's own few keys (a path of at most 511
// characters each), far below what makes reading or writing it slow.
constexpr size_t kMaxSettingsBytes = 1024 * 1024;
constexpr unsigned kMaxSettingsDepth = 64; // the root element counting 1
const XmlFileLimits kSettingsLimits{kMaxSettingsBytes, kMaxSettingsDepth};

// Names tried for a damaged settings file: "<file>.damaged", then "<file>.damaged.2" and on.
constexpr int kMaxDamagedNames = 1000;

struct ConfigFile {
    pugi::xml_document doc;
    std::string path; // empty for a read-only file
    // The file is there but could not be read (or set aside): stores stay in memory, so that the
    // file is never written over with the defaults.
    bool keepFile = false;
    std::map<std::wstring, std::wstring> cache;
};

std::unique_ptr<ConfigFile> g_global;

void Report(const char *format, const std::string &a, const std::string &b = std::string(),
            const std::string &c = std::string())
{
    fprintf(stderr, "Log: ");
    fprintf(stderr, format, a.c_str(), b.c_str(), c.c_str());
    fputc('\n', stderr);
}

std::string HomeDirectory()
{
    const char *home = getenv("HOME");
    if (home != nullptr && *home == '/')
        return home;
    const passwd *entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/tmp";
}

std::string ConfigDirectory()
{
    const char *xdg = getenv("XDG_CONFIG_HOME");
    const std::string base = xdg != nullptr && *xdg == '/' ? xdg : HomeDirectory() + "/.config";
    return base + "/duplicator";
}

bool MakeDirectories(const std::string &path)
{
    std::string::size_type pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        const std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {
    };
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Splits "Language.Name" into element names; false when a part is not an XML element name, or
// when the key would lie deeper than a settings file may nest.
bool SplitKey(const wchar_t *key, std::vector<std::string> &parts)
{
    if (key == nullptr || *key == L'\0')
        return false;
    std::string part;
    for (const wchar_t *c = key;; ++c) {
        if (*c == L'.' || *c == L'\0') {
            if (part.empty() || parts.size() + 1 >= kMaxSettingsDepth)
                return false;
            parts.push_back(part);
            part.clear();
            if (*c == L'\0')
                return true;
            continue;
        }
        const bool letter = (*c >= L'A' && *c <= L'Z') || (*c >= L'a' && *c <= L'z') || *c == L'_';
        const bool digit = (*c >= L'0' && *c <= L'9') || *c == L'-';
        if (!letter && !(digit && !part.empty()))
            return false;
        part.push_back(static_cast<char>(*c));
    }
}

pugi::xml_node FindKey(const pugi::xml_node root, const std::vector<std::string> &parts)
{
    pugi::xml_node node = root;
    for (const std::string &part : parts) {
        node = node.child(part.c_str());
        if (!node)
            break;
    }
    return node;
}

// Looks a key up and caches its value; NULL when the key has no element.
const wchar_t *CachedValue(ConfigFile &file, const pugi::xml_node root, const wchar_t *key)
{
    std::vector<std::string> parts;
    if (!SplitKey(key, parts))
        return nullptr;
    const pugi::xml_node node = FindKey(root, parts);
    if (!node)
        return nullptr;
    std::wstring &slot = file.cache[key];
    slot = pugi::as_wide(node.child_value());
    return slot.c_str();
}

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

bool WriteAll(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Collects what pugixml writes, up to a bound.
class BoundedText : public pugi::xml_writer
{
  public:
    explicit BoundedText(size_t bound) : m_bound(bound) {}
    void write(const void *data, size_t size) override
    {
        if (m_text.size() + size > m_bound)
            m_over = true;
        if (!m_over)
            m_text.append(static_cast<const char *>(data), size);
    }
    bool Over() const { return m_over; }
    const std::string &Text() const { return m_text; }

  private:
    size_t m_bound;
    bool m_over = false;
    std::string m_text;
};

// The text of the settings file: indented, two spaces a level, or without any indentation when
// the indented text would pass the bound. False when even that is too large.
bool SettingsText(const pugi::xml_document &doc, std::string &text)
{
    for (const unsigned format : {pugi::format_default, pugi::format_raw}) {
        BoundedText out(kMaxSettingsBytes);
        doc.save(out, "  ", format, pugi::encoding_utf8);
        if (!out.Over()) {
            text = out.Text();
            return true;
        }
    }
    return false;
}

// Writes data to a new file beside the old one and renames it over the old one, so that the file
// is either the old one or the new one, whole.
bool SaveWhole(const std::string &path, const std::string &data)
{
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        Report("cannot store the settings: cannot create %s: %s", temp, strerror(errno));
        return false;
    }
    const bool written = WriteAll(fd, data) && fsync(fd) == 0;
    const int writeError = errno;
    if (close(fd) != 0 || !written) {
        Report("cannot store the settings in %s: %s", temp, strerror(written ? errno : writeError));
        unlink(temp.c_str());
        return false;
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        Report("cannot store the settings: cannot rename %s: %s", temp, strerror(errno));
        unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable.
    const std::string folder = path.substr(0, path.rfind('/'));
    const int dirFd = open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

// Renames from to to unless something is at to already. 0, or the errno of the failure.
int RenameNoReplace(const std::string &from, const std::string &to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without RENAME_NOREPLACE: look first.
    struct stat st {
    };
    if (lstat(to.c_str(), &st) == 0)
        return EEXIST;
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Renames a damaged settings file to the first free name of "<path>.damaged", "<path>.damaged.2",
// ..., so that no earlier damaged file is replaced. The name taken, or "" (reported) when it
// could not be set aside.
std::string SetAside(const std::string &path)
{
    int error = EEXIST;
    for (int number = 1; number <= kMaxDamagedNames && error == EEXIST; ++number) {
        const std::string aside =
            path + ".damaged" + (number == 1 ? std::string() : "." + std::to_string(number));
        error = RenameNoReplace(path, aside);
        if (error == 0)
            return aside;
    }
    Report("cannot set %s aside: %s", path, strerror(error));
    return std::string();
}

} // namespace

extern "C" {

void SetAppPath(const wchar_t *dir)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_appPath = dir != nullptr ? dir : L"";
}

int GetAppPath(wchar_t *buffer, int length)
{
    if (buffer == nullptr || length < 0)
        return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    const size_t count = std::min(g_appPath.size(), static_cast<size_t>(length));
    wmemcpy(buffer, g_appPath.data(), count);
    buffer[count] = L'\0';
    return static_cast<int>(count);
}

int KTLogInit(const wchar_t *, unsigned int, unsigned int, unsigned long)
{
    // The library's own reports go to standard error from the start; there is nothing to open.
    return 1;
}

int InitGlobalConfig(const wchar_t *file, const wchar_t *root, const wchar_t *version,
                     unsigned long)
{
    if (file == nullptr || *file == L'\0' || root == nullptr || *root == L'\0')
        return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_global.reset();

    const std::string name = pugi::as_utf8(file);
    std::string path;
    if (name[0] == '/') {
        path = name;
    } else {
        const std::string folder = ConfigDirectory();
        if (!MakeDirectories(folder)) {
            Report("cannot create the configuration folder %s: %s", folder, strerror(errno));
            return 0;
        }
        path = folder + "/" + name;
    }

    auto config = std::make_unique<ConfigFile>();
    config->path = path;
    const std::string rootName = pugi::as_utf8(root);
    const XmlFileResult read = ReadXmlFile(config->doc, path, kParseOptions, kSettingsLimits);
    const bool sound = read.state == XmlFileState::Read && config->doc.child(rootName.c_str());
    if (read.state == XmlFileState::Unreadable) {
        // The user's settings may well be in there: never write over them.
        Report("cannot read the settings file %s (%s); it is left as it is, the defaults apply "
               "and changes are not stored in this run",
               path, read.Why(kSettingsLimits));
        config->keepFile = true;
    } else if (!sound && read.state != XmlFileState::Missing) {
        const std::string why = read.state == XmlFileState::Read ? "no <" + rootName + "> element"
                                                                 : read.Why(kSettingsLimits);
        const std::string aside = SetAside(path);
        if (!aside.empty()) {
            Report("the settings file %s is damaged (%s); it is kept as %s and the defaults apply",
                   path, why, aside);
        } else {
            Report("the settings file %s is damaged (%s); it is left as it is, the defaults apply "
                   "and changes are not stored in this run",
                   path, why);
            config->keepFile = true;
        }
    }
    if (!sound) {
        config->doc.reset();
        pugi::xml_node decl = config->doc.append_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
        decl.append_attribute("encoding") = "UTF-8";
        config->doc.append_child(rootName.c_str());
    }
    pugi::xml_node top = config->doc.child(rootName.c_str());
    if (version != nullptr && !top.attribute("version"))
        top.append_attribute("version") = pugi::as_utf8(version).c_str();
    g_global = std::move(config);
    return 1;
}

const wchar_t *KTGetConfigStrPtr(const wchar_t *key)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_global)
        return nullptr;
    return CachedValue(*g_global, g_global->doc.document_element(), key);
}

int KTSetConfigStr(const wchar_t *key, const wchar_t *value)
{
    std::vector<std::string> parts;
    if (!SplitKey(key, parts))
        return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_global)
        return 0;
    // Changed on a copy, so that a store the file could not hold leaves the settings as they were.
    pugi::xml_document changed;
    changed.reset(g_global->doc);
    pugi::xml_node node = changed.document_element();
    for (const std::string &part : parts) {
        pugi::xml_node child = node.child(part.c_str());
        node = child ? child : node.append_child(part.c_str());
    }
    node.text().set(pugi::as_utf8(value != nullptr ? value : L"").c_str());
    std::string text;
    if (!SettingsText(changed, text)) {
        Report("cannot store %s: the settings would grow beyond %s bytes", pugi::as_utf8(key),
               std::to_string(kMaxSettingsBytes));
        return 0;
    }
    g_global->doc = std::move(changed);
    if (g_global->keepFile)
        return 0;
    return SaveWhole(g_global->path, text) ? 1 : 0;
}

void *ConfigFileInit(const wchar_t *path)
{
    auto config = std::make_unique<ConfigFile>();
    if (path != nullptr) {
        const std::string name = pugi::as_utf8(path);
        const pugi::xml_parse_result result = LoadXmlFile(config->doc, name, kParseOptions);
        if (!result) {
            Report("cannot read %s: %s", name, result.description());
            config->doc.reset();
        }
    }
    return config.release();
}

const wchar_t *ConfigGetStrPtr(void *handle, const wchar_t *key)
{
    if (handle == nullptr)
        return L"";
    std::lock_guard<std::mutex> lock(g_mutex);
    ConfigFile &file = *static_cast<ConfigFile *>(handle);
    const wchar_t *value = CachedValue(file, file.doc.document_element(), key);
    return value != nullptr ? value : L"";
}

int ConfigGetStrEx(void *handle, const wchar_t *key, wchar_t *buffer, int length)
{
    if (buffer == nullptr || length <= 0)
        return 0;
    buffer[0] = L'\0';
    if (handle == nullptr)
        return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    ConfigFile &file = *static_cast<ConfigFile *>(handle);
    const wchar_t *value = CachedValue(file, file.doc.document_element(), key);
    if (value == nullptr)
        return 0;
    wcsncpy(buffer, value, static_cast<size_t>(length - 1));
    buffer[length - 1] = L'\0';
    return 1;
}

void ConfigFileDestroy(void *handle)
{
    delete static_cast<ConfigFile *>(handle);
}

void ShutdownGlobalConfig(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_global.reset();
}

void KTLogUninit(void)
{
    fflush(stderr);
}

} // extern "C"
