// Linked into every test program: gives each the environment it would get from CTest, also when it
// is started by hand. Values already set in the environment win, except HOME and XDG_CONFIG_HOME:
// those always name folders of the test program's own (DUPLICATOR_TEST_HOME), removed at its end,
// so that no test reads or writes the account's real settings (~/.config/duplicator) or anything
// else in its home.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace
{

struct TestEnvironment {
    TestEnvironment()
    {
        setenv("DUPLICATOR_BIN_DIR", DUPLICATOR_TEST_BIN_DIR, 0);
        setenv("DUPLICATOR_FIXTURE_DIR", DUPLICATOR_TEST_FIXTURE_DIR, 0);
#ifdef DUPLICATOR_TEST_WIDGETS
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
        // A death test's child, started anew, shares its parent's folders.
        if (const char *inherited = std::getenv("DUPLICATOR_TEST_HOME")) {
            setenv("HOME", (std::string(inherited) + "/home").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (std::string(inherited) + "/config").c_str(), 1);
            return;
        }
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/duplicator-home-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("duplicator tests: no temporary home folder");
            std::abort();
        }
        m_root = pattern;
        m_owner = getpid();
        setenv("DUPLICATOR_TEST_HOME", m_root.c_str(), 1);
        std::filesystem::create_directories(m_root + "/home");
        std::filesystem::create_directories(m_root + "/config");
        setenv("HOME", (m_root + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
    }
    ~TestEnvironment()
    {
        // A child that a death test forked ends here too; the folder is its parent's.
        if (m_root.empty() || getpid() != m_owner)
            return;
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    std::string m_root;
    pid_t m_owner = 0;
};

const TestEnvironment environment;

} // namespace
