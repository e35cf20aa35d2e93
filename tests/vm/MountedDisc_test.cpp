// The cases of the VM (cases.sh) that need the program's own code in the process: a copy held at
// the copy engine's gate, and the main window. They run inside the VM only (the program is
// vm-cases, never listed on the build machine), on what cases.sh mounted:
//   VM_SOURCE       a mounted disc (its root)
//   VM_DESTINATION  where the copy goes: a folder on a stick for Stick.*, a folder that receives
//                   the copied disc in a subfolder named after the source for Window.*
//   DUPLICATOR_VIRTUAL_BURNERS  for Window.*: one virtual burner with a blank disc
// /ref/dvd holds the DVD-Video fixture that the disc was made from.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CopyGate.h"
#include "CopyHold.h"
#include "CopyReceiver.h"
#include "DVDprogDialog.h"
#include "DvdFixture.h"
#include "FolderJobUser.h"
#include "Melquist.h"
#include "MainWindow.h"
#include "TestApp.h"

namespace
{

namespace fs = std::filesystem;

const char kReference[] = "/ref/dvd";
const int kJobDeadlineMs = 300000;

std::string Env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// The bytes of the regular files under folder.
uint64_t BytesUnder(const std::string &folder)
{
    uint64_t bytes = 0;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            bytes += entry.file_size();
    return bytes;
}

// Makes the kernel forget every file's cached pages and every dentry and inode that nothing
// holds, as memory pressure does. The pages go first ("3", not "2"): the kernel keeps an inode
// while pages of it are cached.
bool DropCaches()
{
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3\n";
    return static_cast<bool>(drop.flush());
}

class Stick : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        testapp::Application();
        source = Env("VM_SOURCE");
        destination = Env("VM_DESTINATION");
        ASSERT_FALSE(source.empty() || destination.empty()) << "run by cases.sh in the VM";
    }
    std::string source, destination;
};

// FAT and exFAT number an inode anew each time the kernel reads it back in: a copy whose every
// byte is on the stick is whole however the numbers changed while it ran.
TEST_F(Stick, ACopyStaysWholeAndDoneWhileTheKernelForgetsTheStickInodes)
{
    const uint64_t total = BytesUnder(kReference);
    ASSERT_GT(total, 0u);
    CopyReceiver receiver;
    void *engine = MQCreate();
    ASSERT_NE(engine, nullptr);
    MQSetMsgHWnd(engine, receiver.window());
    {
        // Held once every byte is written, before the copy looks at what it wrote.
        CopyHold hold(total);
        ASSERT_EQ(MQ_OK, MQCopyTo(engine, destination.c_str(), source.c_str()));
        ASSERT_EQ(MQ_TEST_HELD, CopyHold::WaitStill());
        EXPECT_EQ(MQTestHeldBytes(), total);
        ASSERT_TRUE(DropCaches());
    }
    ASSERT_TRUE(receiver.WaitFinished(std::chrono::milliseconds(kJobDeadlineMs)));
    EXPECT_EQ(MQ_COPY_DONE, receiver.result());
    MQDestroy(engine);
    std::string why;
    EXPECT_TRUE(TreesEqual(kReference, destination, &why)) << why;
}

// The window's folder copy from the mounted disc, chosen the way a user does.
class Window : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        source = QString::fromStdString(Env("VM_SOURCE"));
        destination = QString::fromStdString(Env("VM_DESTINATION"));
        ASSERT_FALSE(source.isEmpty() || destination.isEmpty()) << "run by cases.sh in the VM";
        ASSERT_TRUE(QDir().mkpath(destination));
        ASSERT_FALSE(qgetenv("DUPLICATOR_VIRTUAL_BURNERS").isEmpty())
            << "run by cases.sh in the VM";
        buffer = work.path() + "/DVDTemp";
        ASSERT_TRUE(QDir().mkpath(buffer));
        libs.Start(L"English", buffer);
        // The disc's size as the window reads it: its VIDEO_TS's files, in whole MiB.
        sizeMiB = int(BytesUnder(std::string(kReference) + "/VIDEO_TS") / 1048576);
    }
    // The name the mount shows for VIDEO_TS (VIDEO_TS or video_ts).
    QString VideoTsOnTheDisc() const
    {
        for (const QString &name : QDir(source).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (name.compare("VIDEO_TS", Qt::CaseInsensitive) == 0)
                return source + "/" + name;
        return QString();
    }

    // Opens the window with the burner listed and chooses folder as the source.
    void ChooseSource(MainWindow &window, const QString &folder)
    {
        window.show();
        ASSERT_TRUE(testapp::WaitUntil([&] { return window.cmbDst->count() == 2; }, 10000));
        prompts.folders.push_back(folder);
        testapp::ChooseInList(window.cmbSrc, 1);
        EXPECT_TRUE(prompts.shown.isEmpty()) << qPrintable(prompts.shown.join(" | "));
        EXPECT_EQ(window.cmbSrc->itemText(0), source);
        // A disc's size names the kind of DVD it needs.
        EXPECT_EQ(window.labSrcInfo->text(), QString("Size: %1 MiB (DVD-5)").arg(sizeMiB));
    }

    testapp::Libraries libs{testapp::BinDir()};
    testapp::Prompts prompts;
    QTemporaryDir work;
    QString source, destination, buffer;
    int sizeMiB = 0;
};

TEST_F(Window, ItsVideoTsFolderChosenItselfIsTheDisc)
{
    const QString videoTs = VideoTsOnTheDisc();
    ASSERT_FALSE(videoTs.isEmpty()) << "no VIDEO_TS on " << qPrintable(source);
    MainWindow window(nullptr);
    ChooseSource(window, videoTs);
}

TEST_F(Window, TheDiscIsCopiedToAFolder)
{
    MainWindow window(nullptr);
    ChooseSource(window, source);
    testapp::ChooseInList(window.cmbDst, window.cmbDst->count() - 1);
    prompts.folders.push_back(destination);
    window.pbtnDst->click();
    EXPECT_EQ(window.ledtDst->text(), destination + "/" + QFileInfo(source).fileName());
    ASSERT_TRUE(window.pbtnStart->isEnabled());

    FolderJobUser user(kJobDeadlineMs);
    window.pbtnStart->click(); // returns when the progress dialog has closed

    ASSERT_FALSE(user.TimedOut());
    EXPECT_TRUE(prompts.shown.isEmpty()) << qPrintable(prompts.shown.join(" | "));
    EXPECT_TRUE(user.OtherDialogs().isEmpty()) << qPrintable(user.OtherDialogs().join(" | "));
    EXPECT_TRUE(user.Copied()) << "the copy did not finish successfully";
    // cases.sh compares the copy with the fixture, names and bytes.
}

// The window's burn job from the mounted disc: copied into the buffer, burnt, verified and ejected.
TEST_F(Window, TheDiscIsBurntToTheBurner)
{
    MainWindow window(nullptr);
    ChooseSource(window, source);
    testapp::ChooseInList(window.cmbDst, 0);
    ASSERT_TRUE(window.pbtnStart->isEnabled());

    bool burnt = false;
    QStringList otherDialogs;
    testapp::ModalDriver user(
        [&](QWidget *dialog) {
            auto *burn = qobject_cast<DVDprogDialog *>(dialog);
            if (!burn) {
                if (auto *other = qobject_cast<QDialog *>(dialog)) {
                    otherDialogs.append(other->objectName());
                    other->reject();
                }
            } else if (burn->cboxBuf->isVisible() && burn->pbarProgress->value() == 100) {
                // Done: the delete box is offered; close with it as it is.
                burnt = true;
                burn->pbtnCancel->click();
            }
        },
        kJobDeadlineMs);
    window.pbtnStart->click(); // returns when the burn dialog has closed

    ASSERT_FALSE(user.TimedOut());
    EXPECT_TRUE(prompts.shown.isEmpty()) << qPrintable(prompts.shown.join(" | "));
    EXPECT_TRUE(otherDialogs.isEmpty()) << qPrintable(otherDialogs.join(" | "));
    EXPECT_TRUE(burnt) << "the burn did not finish successfully";
    // cases.sh compares the burnt disc with the fixture, names and bytes.
}

} // namespace
