// The whole road through the main window, as a user walks it: choose the DVD-Video fixture as
// source, choose a destination, press start, let the copy (and the burn) finish in the progress
// dialog, close it, and find the result: a disc image with the source on it, or the copied folder.
// Everything is real: the copy engine, Corvane burning through libburn onto a virtual burner,
// genisoimage, the program's own pictures, texts and product file.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QTest>

#include "DVDprogDialog.h"
#include "DvdFixture.h"
#include "FolderJobUser.h"
#include "MainWindow.h"
#include "TestApp.h"

namespace
{

const int kJobDeadlineMs = 180000;

using testapp::BinDir;
using testapp::ChooseInList;

// The files of the fixture's VIDEO_TS, by name.
QStringList VideoFiles(const QString &dvd)
{
    return QDir(dvd + "/VIDEO_TS").entryList(QDir::Files, QDir::Name);
}

// Runs isoinfo on a disc image; its standard output, or a null array when it failed.
QByteArray IsoInfo(const QString &image, const QStringList &arguments)
{
    QProcess process;
    process.start("isoinfo", QStringList{"-i", image} + arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

class RoadTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_dvd = QString::fromStdString(DvdFixturePath());
        ASSERT_FALSE(m_dvd.isEmpty()) << "the DVD-Video fixture could not be made";
        ASSERT_FALSE(VideoFiles(m_dvd).isEmpty());
        m_burners = m_work.path() + "/burners";
        m_burner = m_burners + "/Virtual Writer";
        QDir().mkpath(m_burner);
        testapp::WriteFile(m_burner + "/disc.img", QByteArray()); // a blank DVD-R
        qputenv("DUPLICATOR_VIRTUAL_BURNERS", m_burners.toUtf8());
        m_buffer = m_work.path() + "/buffer/DVDTemp";
        QDir().mkpath(m_buffer);
        m_libs.Start(L"English", m_buffer);
        // Any box that comes up is a fault the test reports; answering Yes gives the job up.
        m_prompts.answer = QMessageBox::Yes;
    }
    void TearDown() override { qunsetenv("DUPLICATOR_VIRTUAL_BURNERS"); }

    // Chooses the fixture as source through the source list and the folder chooser.
    void ChooseSource(MainWindow &window)
    {
        m_prompts.folders.push_back(m_dvd);
        ChooseInList(window.cmbSrc, 1);
        EXPECT_EQ(window.cmbSrc->itemText(0), m_dvd);
        EXPECT_EQ(window.cmbSrc->currentIndex(), 0);
    }

    // Presses start on a burn job and plays the user until the burn is done, then closes the
    // dialog with the delete box as it is. True when the disc was burnt with no box on the way.
    bool BurnThroughTheWindow(MainWindow &window, bool *jobFolderMade = nullptr)
    {
        bool burnt = false;
        bool made = false;
        QStringList otherDialogs;
        testapp::ModalDriver user(
            [&](QWidget *dialog) {
                if (auto *burn = qobject_cast<DVDprogDialog *>(dialog)) {
                    made = made || QFileInfo(m_buffer + "/dvd").isDir();
                    // Done: the bar is full and the delete box (ticked) is offered; close.
                    if (burn->cboxBuf->isVisible() && burn->pbarProgress->value() == 100) {
                        burnt = true;
                        EXPECT_TRUE(burn->cboxBuf->isChecked());
                        burn->pbtnCancel->click();
                    }
                } else if (auto *other = qobject_cast<QDialog *>(dialog)) {
                    otherDialogs.append(other->objectName());
                    other->reject();
                }
            },
            kJobDeadlineMs);
        window.pbtnStart->click(); // returns when the burn dialog has closed

        EXPECT_FALSE(user.TimedOut());
        EXPECT_TRUE(m_prompts.shown.isEmpty()) << qPrintable(m_prompts.shown.join(" | "));
        EXPECT_TRUE(otherDialogs.isEmpty()) << qPrintable(otherDialogs.join(" | "));
        if (jobFolderMade)
            *jobFolderMade = made;
        return burnt && !user.TimedOut() && m_prompts.shown.isEmpty() && otherDialogs.isEmpty();
    }

    // A window with the virtual burner listed, the fixture chosen as source and the burner as
    // destination.
    void ReadyToBurn(MainWindow &window)
    {
        window.show();
        // The burner is announced once listening has started: the virtual burner, then the folder
        // entry.
        ASSERT_TRUE(testapp::WaitUntil([&] { return window.cmbDst->count() == 2; }, 10000));
        EXPECT_EQ(window.cmbDst->itemText(0), "Virtual Writer");
        ChooseSource(window);
        ChooseInList(window.cmbDst, 0);
        ASSERT_TRUE(window.pbtnStart->isEnabled());
    }

    // The burnt disc holds the source, file for file.
    void ExpectTheSourceOnTheDisc(const QString &image)
    {
        const QByteArray listing = IsoInfo(image, {"-J", "-f"});
        for (const QString &name : VideoFiles(m_dvd)) {
            SCOPED_TRACE(qPrintable(name));
            EXPECT_TRUE(listing.contains(("/VIDEO_TS/" + name).toUtf8())) << listing.constData();
            const QByteArray onDisc = IsoInfo(image, {"-J", "-x", "/VIDEO_TS/" + name});
            EXPECT_TRUE(onDisc == testapp::ReadFile(m_dvd + "/VIDEO_TS/" + name))
                << "differs on the disc (" << onDisc.size() << " bytes)";
        }
    }

    testapp::Libraries m_libs{BinDir()};
    testapp::Prompts m_prompts;
    QTemporaryDir m_work;
    QString m_dvd, m_burners, m_burner, m_buffer;
};

TEST_F(RoadTest, CopyAndBurnToAVirtualBurner)
{
    MainWindow window(nullptr);
    ReadyToBurn(window);
    bool jobFolderMade = false;
    ASSERT_TRUE(BurnThroughTheWindow(window, &jobFolderMade));
    EXPECT_TRUE(jobFolderMade) << "the job folder is made in the buffer before the dialog runs";

    // The disc was ejected: its image holds the source, file for file.
    const QString image = m_burner + "/ejected.img";
    ASSERT_TRUE(QFileInfo::exists(image));
    EXPECT_FALSE(QFileInfo::exists(m_burner + "/disc.img"));
    ExpectTheSourceOnTheDisc(image);
    EXPECT_TRUE(IsoInfo(image, {"-d"}).contains("Volume id: dvd")) << "the job name names the disc";
    EXPECT_FALSE(QFileInfo::exists(m_buffer + "/dvd")) << "the ticked box deletes the job folder";

    // The main window is Corvane's target again: a burner plugged in now reaches its list.
    QDir().mkpath(m_burners + "/Second Writer");
    ASSERT_TRUE(testapp::WaitUntil([&] { return window.cmbDst->count() == 3; }, 10000));
    EXPECT_EQ(window.cmbDst->itemText(1), "Second Writer");
}

// A disc as a reader without name mapping shows it (VIDEO_TS.IFO;1) and as the kernel shows one
// without Joliet (video_ts/video_ts.ifo): the job burns a disc with the names players look for.
TEST_F(RoadTest, ADiscShownWithVersionsOrInLowerCaseIsBurntUnderItsOwnNames)
{
    const QString fixture = m_dvd;
    const struct {
        const char *name;
        bool lower;
        const char *version;
    } cases[] = {{"names with versions", false, ";1"}, {"names in lower case", true, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString disc = m_work.path() + "/shown/DISC";
        QDir(m_work.path() + "/shown").removeRecursively();
        const QString videoTs = disc + (c.lower ? "/video_ts/" : "/VIDEO_TS/");
        ASSERT_TRUE(QDir().mkpath(videoTs));
        ASSERT_TRUE(QDir().mkpath(disc + (c.lower ? "/audio_ts" : "/AUDIO_TS")));
        for (const QString &name : VideoFiles(fixture)) {
            const QString shown = (c.lower ? name.toLower() : name) + c.version;
            ASSERT_TRUE(QFile::copy(fixture + "/VIDEO_TS/" + name, videoTs + shown));
        }
        QFile::remove(m_burner + "/ejected.img");
        testapp::WriteFile(m_burner + "/disc.img", QByteArray());

        m_dvd = disc;
        {
            MainWindow window(nullptr);
            ReadyToBurn(window);
            ASSERT_TRUE(BurnThroughTheWindow(window));
        }
        m_dvd = fixture;
        const QString image = m_burner + "/ejected.img";
        ASSERT_TRUE(QFileInfo::exists(image));
        ExpectTheSourceOnTheDisc(image);
        EXPECT_FALSE(IsoInfo(image, {"-J", "-f"}).toLower().contains("video_ts.ifo;"));
    }
}

TEST_F(RoadTest, WhatAnEarlierJobLeftIsNotBurnt)
{
    // A job folder of the same name, kept from an earlier job: a title set the fixture lacks, a
    // file outside the buffer reached through links.
    const QString job = m_buffer + "/dvd";
    ASSERT_TRUE(testapp::WriteFile(job + "/VIDEO_TS/VTS_09_1.VOB", "an earlier job"));
    const QString outside = m_work.path() + "/mine/keep.txt";
    ASSERT_TRUE(testapp::WriteFile(outside, "the user's own"));
    ASSERT_TRUE(QFile::link(outside, job + "/VIDEO_TS/VTS_08_1.VOB"));
    ASSERT_TRUE(QFile::link(m_work.path() + "/mine", job + "/mine"));

    MainWindow window(nullptr);
    ReadyToBurn(window);
    ASSERT_TRUE(BurnThroughTheWindow(window));

    const QString image = m_burner + "/ejected.img";
    ASSERT_TRUE(QFileInfo::exists(image));
    const QByteArray listing = IsoInfo(image, {"-J", "-f"});
    EXPECT_FALSE(listing.contains("VTS_09_1.VOB")) << listing.constData();
    EXPECT_FALSE(listing.contains("VTS_08_1.VOB")) << listing.constData();
    EXPECT_FALSE(listing.contains("/mine")) << listing.constData();
    ExpectTheSourceOnTheDisc(image);
    EXPECT_EQ(testapp::ReadFile(outside), "the user's own");
}

TEST_F(RoadTest, CopyToAFolder)
{
    const QString target = m_work.path() + "/copies";
    QDir().mkpath(target);

    MainWindow window(nullptr);
    window.show();
    ASSERT_TRUE(testapp::WaitUntil([&] { return window.cmbDst->count() == 2; }, 10000));
    ChooseSource(window);
    const int folderEntry = window.cmbDst->count() - 1;
    ChooseInList(window.cmbDst, folderEntry);
    ASSERT_TRUE(window.pbtnDst->isVisible());
    m_prompts.folders.push_back(target);
    window.pbtnDst->click();
    EXPECT_EQ(window.ledtDst->text(), target + "/dvd");
    ASSERT_TRUE(window.pbtnStart->isEnabled());

    FolderJobUser user(kJobDeadlineMs);
    window.pbtnStart->click();

    ASSERT_FALSE(user.TimedOut());
    EXPECT_TRUE(m_prompts.shown.isEmpty()) << qPrintable(m_prompts.shown.join(" | "));
    EXPECT_TRUE(user.OtherDialogs().isEmpty()) << qPrintable(user.OtherDialogs().join(" | "));
    ASSERT_TRUE(user.Copied());
    std::string why;
    EXPECT_TRUE(TreesEqual((m_dvd + "/VIDEO_TS").toStdString(),
                           (target + "/dvd/VIDEO_TS").toStdString(), &why))
        << why;
    EXPECT_TRUE(QFileInfo::exists(m_burner + "/disc.img")) << "no burn for a folder job";
}

} // namespace
