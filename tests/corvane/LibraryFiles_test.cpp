// The library's files: libCorvane.so.1.0.0 with the name libCorvane.so.1 that the program asks for,
// the usual links, the same in the build folder and in an installed tree, and the program finding
// the library in its own folder.
#include "Corvane.h"
#include "DvdFixture.h"

#include <QProcess>
#include <QStringList>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

namespace
{

namespace fs = std::filesystem;

// The entries of kind (NEEDED, SONAME, RUNPATH) in the dynamic section of the file at path.
std::set<std::string> DynamicEntries(const std::string &path, const std::string &kind)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QString::fromStdString(path)});
    EXPECT_TRUE(readelf.waitForFinished(60000)) << "readelf " << path;
    const std::string out = readelf.readAllStandardOutput().toStdString();
    std::set<std::string> entries;
    const std::regex line("\\(" + kind + "\\)[^\\[]*\\[([^\\]]*)\\]");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
         ++it)
        entries.insert((*it)[1]);
    return entries;
}

// Checks the library files and the program in folder.
void ExpectLibraryLayout(const std::string &folder)
{
    const std::string real = folder + "/libCorvane.so.1.0.0";
    EXPECT_EQ(fs::symlink_status(real).type(), fs::file_type::regular) << real;
    EXPECT_EQ(DynamicEntries(real, "SONAME"), std::set<std::string>{"libCorvane.so.1"});
    const struct {
        const char *link;
        const char *target;
    } links[] = {{"libCorvane.so.1", "libCorvane.so.1.0.0"}, {"libCorvane.so", "libCorvane.so.1"}};
    for (const auto &l : links) {
        const fs::path link = folder + "/" + l.link;
        ASSERT_TRUE(fs::is_symlink(link)) << link;
        EXPECT_EQ(fs::read_symlink(link), l.target) << link;
    }
    const std::string program = folder + "/duplicator";
    ASSERT_TRUE(fs::exists(program)) << program;
    EXPECT_EQ(DynamicEntries(program, "NEEDED").count("libCorvane.so.1"), 1u);
    EXPECT_EQ(DynamicEntries(program, "RUNPATH"), std::set<std::string>{"$ORIGIN"});
}

TEST(CorvaneLibrary, CarriesVersionOneBesideTheProgram)
{
    const std::string bin = getenv("DUPLICATOR_BIN_DIR");
    ExpectLibraryLayout(bin);

    // This program, like duplicator, found the library by that name in its own folder.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void *>(&hello_world), &info), 0);
    EXPECT_EQ(fs::path(info.dli_fname).filename(), "libCorvane.so.1");
    EXPECT_EQ(fs::canonical(fs::path(info.dli_fname).parent_path()), fs::canonical(bin));
}

TEST(CorvaneLibrary, InstallLaysDownTheSameFiles)
{
    TempDir prefix("corvane-install");
    QProcess install;
    install.start(QStringLiteral(DUPLICATOR_TEST_CMAKE),
                  {QStringLiteral("--install"), QStringLiteral(DUPLICATOR_TEST_BUILD_DIR),
                   QStringLiteral("--prefix"), QString::fromStdString(prefix.path())});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    ExpectLibraryLayout(prefix.path());
}

} // namespace
