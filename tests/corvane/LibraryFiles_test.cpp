// The library's files: libCorvane.so.1.0.0 with the name libCorvane.so.1 that the program asks for,
// the usual links, the same in the build folder and in an installed tree, the program finding
// the library in its own folder, and the names the library exports.
#include "Corvane.h"
#include "CorvaneExports.h"
#include "DvdFixture.h"

#include <QProcess>
#include <QStringList>

#include <cxxabi.h>
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

// The defined names in the dynamic symbol table of the library at path, C++ names demangled.
std::vector<std::string> ExportedNames(const std::string &path)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"),
             {QStringLiteral("-D"), QStringLiteral("--defined-only"),
              QStringLiteral("--format=posix"), QString::fromStdString(path)});
    EXPECT_TRUE(nm.waitForFinished(60000)) << "nm " << path;
    EXPECT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    std::istringstream out(nm.readAllStandardOutput().toStdString());
    std::vector<std::string> names;
    for (std::string line; std::getline(out, line);) {
        const std::string name = line.substr(0, line.find(' '));
        int status = -1;
        std::unique_ptr<char, void (*)(void *)> plain(
            name.rfind("_Z", 0) == 0 ? abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status)
                                     : nullptr,
            std::free);
        names.push_back(status == 0 ? std::string(plain.get()) : name);
    }
    return names;
}

bool StartsWith(const std::string &text, const std::string &prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// A name of the disc-recording layer (its classes DRBurn, DRDevice, ... and constants kDR...),
// also as the vtable, type information or thunk of one of its classes.
bool IsDiscRecordingName(std::string name)
{
    for (const char *special : {"vtable for ", "VTT for ", "construction vtable for ",
                                "typeinfo for ", "typeinfo name for ", "non-virtual thunk to ",
                                "virtual thunk to ", "guard variable for "})
        if (StartsWith(name, special))
            name.erase(0, std::strlen(special));
    return StartsWith(name, "DR") || StartsWith(name, "kDR");
}

std::string Join(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names)
        text += "\n  " + name;
    return text;
}

// The library exports what Corvane.h declares (CorvaneExports.c), the track export and the log
// hook of its inside, and the members of its own classes with the references its exports hand
// out; nothing of the disc-recording layer it is linked with.
TEST(CorvaneLibrary, ExportsItsInterfaceAndNotTheDiscRecordingLayer)
{
    std::set<std::string> cNames = {"CreateTrackWithFolder", "CVSetLogHook"};
    for (size_t i = 0; i < kCorvaneExportCount; ++i) {
        const CorvaneExport &e = kCorvaneExports[i];
        cNames.insert(e.name);
        if (!e.function)
            continue; // a datum is copied into the program at load: only nm shows its home
        Dl_info info{};
        ASSERT_NE(dladdr(reinterpret_cast<void *>(e.function), &info), 0) << e.name;
        EXPECT_EQ(fs::path(info.dli_fname).filename(), "libCorvane.so.1") << e.name;
    }
    const char *const kClassPrefixes[] = {"Corvane::", "DeviceListener::", "AutoreleasePool::",
                                          "CVAcquireCorvane(", "CVCopyDRDevice("};

    const std::vector<std::string> exported =
        ExportedNames(std::string(getenv("DUPLICATOR_BIN_DIR")) + "/libCorvane.so.1");
    const std::set<std::string> exportedSet(exported.begin(), exported.end());
    for (const std::string &name : cNames)
        EXPECT_EQ(exportedSet.count(name), 1u) << name << " is not exported";

    std::vector<std::string> layer, other;
    for (const std::string &name : exported) {
        bool member = false;
        for (const char *prefix : kClassPrefixes)
            member = member || StartsWith(name, prefix);
        if (IsDiscRecordingName(name))
            layer.push_back(name);
        else if (!member && !cNames.count(name))
            other.push_back(name);
    }
    EXPECT_TRUE(layer.empty()) << "the disc-recording layer is exported:" << Join(layer);
    EXPECT_TRUE(other.empty()) << "exported beyond the interface:" << Join(other);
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
