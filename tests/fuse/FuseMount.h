// A mount of duplicator-testfs (TestFs.c) for one test: a pass-through of a folder that fails
// chosen reads and opens, reports chosen folder sizes or hands out new inode numbers. The mount
// point lies in a folder of the test's; the file system is unmounted and its process reaped when
// the object goes, whatever the test's outcome.
#ifndef DUPLICATOR_TESTS_FUSEMOUNT_H
#define DUPLICATOR_TESTS_FUSEMOUNT_H

#include <sys/types.h>

#include <string>
#include <vector>

class FuseMount
{
  public:
    // Mounts origin at mountPoint (made when missing) with duplicator-testfs's options.
    FuseMount(const std::string &origin, const std::string &mountPoint,
              const std::vector<std::string> &options = {});
    ~FuseMount();
    FuseMount(const FuseMount &) = delete;
    FuseMount &operator=(const FuseMount &) = delete;

    // False when this machine gives no FUSE (no /dev/fuse, no right to it or to mount, no
    // fusermount3): why() says what is missing and the test skips.
    bool usable() const { return m_usable; }
    bool mounted() const { return m_pid > 0; }
    // Why the mount is not there: what FUSE lacks, or what the file system said.
    const std::string &why() const { return m_why; }
    const std::string &path() const { return m_mountPoint; }
    std::string operator/(const std::string &relative) const
    {
        return m_mountPoint + "/" + relative;
    }

  private:
    void unmount();

    std::string m_mountPoint;
    pid_t m_pid = -1;
    bool m_usable = true;
    std::string m_why;
};

// Skips the test when the machine gives no FUSE, fails it when the mount fails otherwise.
#define ASSERT_FUSE_MOUNTED(mount)                                                                 \
    do {                                                                                           \
        if (!(mount).usable())                                                                     \
            GTEST_SKIP() << "FUSE is not usable here: " << (mount).why();                          \
        ASSERT_TRUE((mount).mounted()) << (mount).why();                                           \
    } while (0)

#endif
