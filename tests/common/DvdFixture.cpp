/*
 * Finds or builds the DVD-Video fixture and supplies file helpers for the tests: temporary folders
 * removed with their contents, whole-file reads and writes, position-stamped pattern files, and
 * byte comparison of files and folder trees. DvdFixturePath takes the fixture folder from
 * DUPLICATOR_FIXTURE_DIR or a build-time default, and runs the fixture shell script in a forked
 * child only when the disc's marker or its VIDEO_TS.IFO is missing. TreesEqual lists both trees
 * and hands each pair of regular files to FilesEqual, which reports the first differing byte.
 */
#include "DvdFixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace
{

std::string fixtureDir()
{
    const char *dir = std::getenv("DUPLICATOR_FIXTURE_DIR");
    // An unset variable and an empty one both fall back to the default.
    return (dir && *dir) ? dir : DUPLICATOR_DEFAULT_FIXTURE_DIR;
}

bool runFixtureScript(const std::string &dir)
{
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // If exec fails, _exit(127) ends the child without running the parent's atexit handlers or
        // flushing its copied stdio buffers.
        execl("/bin/sh", "sh", DUPLICATOR_DVD_FIXTURE_SCRIPT, dir.c_str(), (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

std::string DvdFixturePath(const std::string &name)
{
    // The static mutex serializes callers, so two threads never run the script at once, and a
    // later caller sees the marker the first one left.
    static std::mutex lock;
    std::lock_guard<std::mutex> g(lock);
    const std::string dir = fixtureDir();
    const std::string disc = dir + "/" + name;
    // Both the .done marker and the manager IFO must exist; either one alone sends the call on to
    // the script.
    if (FileExists(disc + ".done") && FileExists(disc + "/VIDEO_TS/VIDEO_TS.IFO"))
        return disc;
    if (!runFixtureScript(dir)) {
        std::fprintf(stderr, "the DVD-Video fixture could not be made in %s\n", dir.c_str());
        return std::string();
    }
    // After the script succeeds, the disc path is returned without checking it again.
    return disc;
}

TempDir::TempDir(const std::string &tag)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string((tmp && *tmp) ? tmp : "/tmp") + "/" + tag + ".XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy
    // of the pattern.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // On failure m_path stays empty and the destructor removes nothing.
    if (mkdtemp(buf.data()))
        m_path = buf.data();
}

TempDir::~TempDir()
{
    if (m_path.empty())
        return;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(m_path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Owner read, write and search are added to each folder that is not a symlink, so
        // remove_all can list and delete entries in folders a test made read-only; errors only
        // collect in ec.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(m_path, ec);
}

std::string TempDir::operator/(const std::string &relative) const
{
    return m_path + "/" + relative;
}

bool WriteFile(const std::string &path, const std::string &data)
{
    std::error_code ec;
    // A failure to create the parents is not reported here; it shows up as the open failing and
    // flush returning false.
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out.flush());
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool WritePatternFile(const std::string &path, uint64_t size, uint32_t seed)
{
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // One random block, with the file's seed and each 4 KiB's offset stamped over it: cheap to
    // make, and no two 4 KiB pieces of any two files alike.
    std::vector<uint64_t> block(1 << 17); // 1 MiB
    // The + 1 keeps the state non-zero for seed 0, where the shift-and-xor steps below would
    // otherwise give only zeros.
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (auto &word : block) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        word = x;
    }
    constexpr size_t kStamp = 4096 / sizeof(uint64_t);
    // Each pass stamps the first two words of every 4 KiB piece with its absolute file offset and
    // the seed; e.g. on the second pass (written 1048576) the word at i 512 becomes 1048576 + 4096
    // = 1052672. A write error stops the loop.
    for (uint64_t written = 0; out && written < size;) {
        for (size_t i = 0; i < block.size(); i += kStamp) {
            block[i] = written + i * sizeof(uint64_t);
            block[i + 1] = seed;
        }
        // The last pass writes only what is left, e.g. 0.5 MiB of a 2.5 MiB file; size 0 writes
        // nothing.
        const uint64_t n = std::min<uint64_t>(size - written, block.size() * sizeof(uint64_t));
        out.write(reinterpret_cast<const char *>(block.data()), static_cast<std::streamsize>(n));
        written += n;
    }
    return static_cast<bool>(out.flush());
}

bool FilesEqual(const std::string &a, const std::string &b, std::string *why)
{
    auto fail = [why](const std::string &reason) {
        if (why)
            *why = reason;
        return false;
    };
    std::error_code ec;
    if (!fs::is_regular_file(a, ec))
        return fail(a + " is not a regular file");
    if (!fs::is_regular_file(b, ec))
        return fail(b + " is not a regular file");
    if (fs::file_size(a, ec) != fs::file_size(b, ec))
        return fail(a + " and " + b + " differ in size");
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::vector<char> ba(1 << 20), bb(1 << 20);
    uint64_t offset = 0;
    // A short read at end of file sets failbit, so the loop ends after that last chunk has been
    // compared.
    while (fa && fb) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        if (fa.gcount() != fb.gcount())
            return fail(a + " and " + b + " could not be read alike");
        const size_t n = static_cast<size_t>(fa.gcount());
        if (std::memcmp(ba.data(), bb.data(), n) != 0) {
            // mismatch finds the first differing byte within the chunk; e.g. index 10 of the
            // second chunk is reported as byte 1048586.
            const auto at =
                std::mismatch(ba.begin(), ba.begin() + static_cast<std::ptrdiff_t>(n), bb.begin());
            return fail(a + " and " + b + " differ at byte " +
                        std::to_string(offset + (at.first - ba.begin())));
        }
        offset += static_cast<uint64_t>(fa.gcount());
    }
    return true;
}

namespace
{

// Relative path -> true for a folder, false for a regular file; other kinds are listed as files
// so that they never compare equal to a folder.
std::map<std::string, bool> listTree(const std::string &root)
{
    std::map<std::string, bool> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        entries[fs::relative(it->path(), root).string()] = it->is_directory(ec);
    return entries;
}

} // namespace

bool TreesEqual(const std::string &a, const std::string &b, std::string *why)
{
    const auto left = listTree(a);
    const auto right = listTree(b);
    for (const auto &entry : left) {
        auto other = right.find(entry.first);
        if (other == right.end()) {
            if (why)
                *why = entry.first + " is missing from " + b;
            return false;
        }
        if (other->second != entry.second) {
            if (why)
                *why = entry.first + " is a folder on one side only";
            return false;
        }
        // Folders count only by their presence; each regular-file pair goes to FilesEqual, whose
        // reason then fills why.
        if (!entry.second && !FilesEqual(a + "/" + entry.first, b + "/" + entry.first, why))
            return false;
    }
    // The first loop cannot see paths that exist only in b, so this second pass catches them.
    for (const auto &entry : right) {
        if (!left.count(entry.first)) {
            if (why)
                *why = entry.first + " is only in " + b;
            return false;
        }
    }
    return true;
}
