// A temporary folder for one test, removed with everything in it when the test ends.
#ifndef DUPLICATOR_TEXTLOG_TEMPDIR_H
#define DUPLICATOR_TEXTLOG_TEMPDIR_H

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TempDir
{
  public:
    TempDir()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "duplicator-XXXXXX").string();
        if (mkdtemp(&pattern[0]) != nullptr)
            m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return m_path; }
    std::string file(const std::string &name) const { return m_path + "/" + name; }

    // Writes content to name (folders made as needed) and returns the full path.
    std::string write(const std::string &name, const std::string &content) const
    {
        const std::filesystem::path target = file(name);
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << content;
        return target.string();
    }

  private:
    std::string m_path;
};

inline std::string ReadWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The test paths are ASCII, so a byte-wise widening is exact.
inline std::wstring Widen(const std::string &text)
{
    return std::wstring(text.begin(), text.end());
}

#endif
