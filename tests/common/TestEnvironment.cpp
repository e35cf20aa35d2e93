// Linked into every test program: gives each the environment it would get from CTest, also when it
// is started by hand. Values already set in the environment win.
#include <cstdlib>

namespace {

struct TestEnvironment {
    TestEnvironment()
    {
        setenv("DUPLICATOR_BIN_DIR", DUPLICATOR_TEST_BIN_DIR, 0);
        setenv("DUPLICATOR_FIXTURE_DIR", DUPLICATOR_TEST_FIXTURE_DIR, 0);
#ifdef DUPLICATOR_TEST_WIDGETS
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
    }
};

const TestEnvironment environment;

} // namespace
