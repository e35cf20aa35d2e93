// The main window under test: the build's program folder (real pictures and texts), settings in a
// folder of the test's own, virtual burners in a temporary folder, answers for the folder chooser
// and the notices, and sources made of real (sparse) files.
#ifndef DUPLICATOR_TESTS_MAINWINDOWTEST_H
#define DUPLICATOR_TESTS_MAINWINDOWTEST_H

#include "MainWindow.h"
#include "TestApp.h"

#include "FileSysFunctions.h"
#include "TextHelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <sys/mount.h>

// Reads the window's own state where no widget shows it.
struct MainWindowTestAccess {
    static int DeviceIndex(const MainWindow &w) { return w.m_nDeviceIndex; }
    static int DeviceCount(const MainWindow &w) { return w.m_nDeviceCount; }
    static int ToDisc(const MainWindow &w) { return w.m_bToDisc; }
    static int ToFolder(const MainWindow &w) { return w.m_bToFolder; }
    static int HasBurner(const MainWindow &w) { return w.m_bHasBurner; }
    static int SrcSize(const MainWindow &w) { return w.m_nSrcSize; }
    static QString Name(const MainWindow &w) { return QString::fromWCharArray(w.m_szName); }
    static QString SrcPath(const MainWindow &w) { return QString::fromWCharArray(w.m_szSrcPath); }
    static QString DstPath(const MainWindow &w) { return QString::fromWCharArray(w.m_szDstPath); }
    static void InitialCaption(MainWindow &w) { w.InitialCaption(); }
    static void ResetTexts(MainWindow &w)
    {
        w.ResetSrcLabInfo();
        w.ResetDstLabInfo();
        w.ResetSettingLabInfo();
    }
};

namespace mainwindowtest
{

using Access = MainWindowTestAccess;

using testapp::BinDir;

// A source folder parent/name holding VIDEO_TS with one sparse file of mib MiB.
inline QString MakeSource(const QString &parent, const QString &name, qint64 mib)
{
    const QString source = parent + "/" + name;
    EXPECT_TRUE(QDir().mkpath(source + "/VIDEO_TS"));
    QFile vob(source + "/VIDEO_TS/VTS_01_1.VOB");
    EXPECT_TRUE(vob.open(QIODevice::WriteOnly));
    EXPECT_TRUE(vob.resize(mib * 1048576));
    return source;
}

// A small file system of the test's own (tmpfs), so that its free space is known and nothing
// else writes to it. Mounting needs the rights to; without them the tests that need it skip.
class SmallFileSystem
{
  public:
    explicit SmallFileSystem(int mib)
    {
        m_mounted = mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0,
                          QByteArray("size=" + QByteArray::number(mib) + "m").constData()) == 0;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }
    QString Path() const { return m_dir.path(); }

  private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

class MainWindowTest : public ::testing::Test
{
  protected:
    MainWindowTest() : libs(BinDir()) {}

    void SetUp() override
    {
        ASSERT_TRUE(burners.isValid() && work.isValid());
        qputenv("DUPLICATOR_VIRTUAL_BURNERS", QFile::encodeName(burners.path()));
        buffer = work.path() + "/buffer";
        ASSERT_TRUE(QDir().mkpath(buffer));
        libs.Start(L"English", buffer);
    }
    void TearDown() override
    {
        window.reset();
        SetFileSysTypeProbe(nullptr);
        qunsetenv("DUPLICATOR_VIRTUAL_BURNERS");
    }

    void AddBurner(const QString &name) { ASSERT_TRUE(QDir(burners.path()).mkdir(name)); }
    void RemoveBurner(const QString &name)
    {
        ASSERT_TRUE(QDir(burners.path() + "/" + name).removeRecursively());
    }

    // Builds the window and waits until the burners that are there have been announced.
    MainWindow &Open()
    {
        window = std::make_unique<MainWindow>();
        const int count =
            int(QDir(burners.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
        EXPECT_TRUE(WaitForBurners(count));
        return *window;
    }

    // Waits until the destination list holds count burners (and the folder entry).
    bool WaitForBurners(int count)
    {
        return QTest::qWaitFor([&] { return window->cmbDst->count() == count + 1; }, 10000);
    }

    QStringList DstItems() const
    {
        QStringList items;
        for (int i = 0; i < window->cmbDst->count(); ++i)
            items << window->cmbDst->itemText(i);
        return items;
    }

    // The user chooses entry index of the destination list.
    void ChooseDestination(int index) { testapp::ChooseInList(window->cmbDst, index); }
    // The user picks a source folder in the chooser (an empty folder cancels it).
    void PickSource(const QString &folder)
    {
        if (!folder.isEmpty())
            prompts.folders.push_back(folder);
        emit window->cmbSrc->activated(1);
    }
    // The user chooses the folder entry of the destination list, then picks folder.
    void PickDestinationFolder(const QString &folder)
    {
        ChooseDestination(window->cmbDst->count() - 1);
        if (!folder.isEmpty())
            prompts.folders.push_back(folder);
        window->pbtnDst->click();
    }

    testapp::Libraries libs;
    testapp::Prompts prompts;
    QTemporaryDir burners;
    QTemporaryDir work;
    QString buffer;
    std::unique_ptr<MainWindow> window;
};

} // namespace mainwindowtest

#endif
