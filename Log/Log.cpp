// The settings file is kept as a parsed document, so keys this program does not know survive a
// store. Values handed out are cached per key as wide strings; a cache entry changes only when the
// same key is asked for again.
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
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "XmlFile.h"

namespace
{

std::mutex g_mutex;
std::wstring g_appPath;

struct ConfigFile {
    pugi::xml_document doc;
    std::string path; // empty for a read-only file
    std::map<std::wstring, std::wstring> cache;
};

std::unique_ptr<ConfigFile> g_global;

void Report(const char *format, const std::string &a, const std::string &b = std::string())
{
    fprintf(stderr, "Log: ");
    fprintf(stderr, format, a.c_str(), b.c_str());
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

// Splits "Language.Name" into element names; false when a part is not an XML element name.
bool SplitKey(const wchar_t *key, std::vector<std::string> &parts)
{
    if (key == nullptr || *key == L'\0')
        return false;
    std::string part;
    for (const wchar_t *c = key;; ++c) {
        if (*c == L'.' || *c == L'\0') {
            if (part.empty())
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

// Writes the document to a new file beside the old one and renames it over the old one, so that
// the file is either the old one or the new one, whole.
bool SaveWhole(const ConfigFile &file)
{
    std::ostringstream text;
    file.doc.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
    const std::string data = text.str();

    std::string temp = file.path + ".XXXXXX";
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
    if (rename(temp.c_str(), file.path.c_str()) != 0) {
        Report("cannot store the settings: cannot rename %s: %s", temp, strerror(errno));
        unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable.
    const std::string folder = file.path.substr(0, file.path.rfind('/'));
    const int dirFd = open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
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
    const pugi::xml_parse_result result = LoadXmlFile(config->doc, path, kParseOptions);
    if (!result || !config->doc.child(rootName.c_str())) {
        if (result.status != pugi::status_file_not_found) {
            const std::string aside = path + ".damaged";
            Report("the settings file %s is damaged; it is kept as %s and the defaults apply", path,
                   aside);
            if (rename(path.c_str(), aside.c_str()) != 0)
                Report("cannot set %s aside: %s", path, strerror(errno));
        }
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
    pugi::xml_node node = g_global->doc.document_element();
    for (const std::string &part : parts) {
        pugi::xml_node child = node.child(part.c_str());
        node = child ? child : node.append_child(part.c_str());
    }
    node.text().set(pugi::as_utf8(value != nullptr ? value : L"").c_str());
    return SaveWhole(*g_global) ? 1 : 0;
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
