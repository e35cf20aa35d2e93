// Shared pieces of the test suites: the DVD-Video fixture, temporary folders and comparisons of
// files and folder trees. Everything works on real files; nothing here is a stand-in.
#ifndef DUPLICATOR_TESTS_DVDFIXTURE_H
#define DUPLICATOR_TESTS_DVDFIXTURE_H

#include <cstdint>
#include <string>

// The folder that holds a fixture disc's VIDEO_TS and its empty AUDIO_TS:
// $DUPLICATOR_FIXTURE_DIR/NAME. "dvd" has two titles (3 s and 5 s) and a video manager without a
// menu, whose layout needs a gap; "dvd-menus" has one title, menus in the video manager and the
// title set, and no gap (make-dvd-fixture.sh). Built by the CTest fixture "dvd_fixture"; when a
// test binary runs on its own and the disc is missing, the fixture script is run here first.
// Returns "" (and prints why) only when the disc cannot be made.
std::string DvdFixturePath(const std::string &name = "dvd");

// A fresh, empty folder under $TMPDIR (or /tmp), removed with everything in it when the object
// goes. Removal first makes every folder inside writable again, so a test may lock parts of it.
class TempDir
{
  public:
    explicit TempDir(const std::string &tag = "duplicator-test");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return m_path; }
    // path() + "/" + relative
    std::string operator/(const std::string &relative) const;

  private:
    std::string m_path;
};

// Writes data to path, replacing the file; creates the missing parent folders. False on failure.
bool WriteFile(const std::string &path, const std::string &data);
// The whole content of path; "" when it cannot be read (check FileExists to tell apart).
std::string ReadFile(const std::string &path);
bool FileExists(const std::string &path);
// A file of size bytes whose content depends on seed and on each position, so that a block
// landing at the wrong offset or in the wrong file is caught.
bool WritePatternFile(const std::string &path, uint64_t size, uint32_t seed);

// True when both are regular files with the same bytes; otherwise false with a reason in *why.
bool FilesEqual(const std::string &a, const std::string &b, std::string *why = nullptr);
// True when both trees hold the same relative paths (folders and regular files) and every file
// has the same bytes; otherwise false with the first difference in *why.
bool TreesEqual(const std::string &a, const std::string &b, std::string *why = nullptr);

#endif
