// The burn job dialog end to end: the real copy engine fills the job folder, Corvane burns it
// through libburn into virtual burners, and the dialogs are answered as a user would.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "BurnThread.h"
#include "CopyHold.h"
#include "Corvane.h"
#include "CorvaneTestSupport.h"
#include "DRMediumFacts.h"
#include "DVDprogDialog.h"
#include "DialogTestKit.h"
#include "DvdFixture.h"
#include "FileSysFunctions.h"
#include "InsertDiscDialog.h"
#include "TextHelpers.h"

namespace fs = std::filesystem;
using kit::Step;

namespace
{

// Counts the ticks of a dialog's one-second timer: each timer event reaches the filter before the
// dialog's own handler runs, so a tick that opens a modal dialog is counted before it opens.
class TickCounter : public QObject
{
  public:
    explicit TickCounter(QDialog &dialog)
    {
        for (QTimer *timer : dialog.findChildren<QTimer *>())
            if (timer->interval() == 1000) {
                timer->installEventFilter(this);
                m_watching = true;
            }
    }
    bool Watching() const { return m_watching; }
    void Reset() { m_ticks = 0; }
    int Count() const { return m_ticks; }

  protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            ++m_ticks;
        return false;
    }

  private:
    int m_ticks = 0;
    bool m_watching = false;
};

class BurnJob : public testing::Test
{
  protected:
    void SetUp() override
    {
        for (const char *burner : {"A", "B"})
            kit::ResetBurner(burner);
        fs::create_directories(m_job);
        // Every job starts as after a fresh start: Corvane holds no burn.
        BurnThread::Destroy_fake();
    }
    void TearDown() override
    {
        m_dialog.reset();
        // The main window names itself again as Corvane's target once a job dialog is gone.
        CVSetMsgHwnd(nullptr);
    }

    DVDprogDialog &Open(const std::string &source, int deviceIndex)
    {
        m_dialog =
            std::make_unique<DVDprogDialog>(nullptr, Wide(source).c_str(), Wide(m_job).c_str(),
                                            L"DUPLICATOR_TEST", deviceIndex, kit::Engine());
        return *m_dialog;
    }
    // The dialog is deleted as the main window deletes it when exec() returns.
    void Delete() { m_dialog.reset(); }

    // The finished display; a real end of the burn shows in the ejected disc.
    bool Done() const
    {
        if (!m_dialog->cboxBuf->isVisible())
            return false;
        EXPECT_TRUE(FileExists(Disc(m_burner, "/ejected.img"))) << "done before the disc was";
        return true;
    }
    bool CopyDone() const { return m_dialog->pbarProgress->value() == 100 && !Burning(); }
    bool Burning() const { return m_dialog->windowTitle() == kit::Text(L"Title_DVDProgress"); }
    bool Writing() const
    {
        const int percent = m_dialog->pbarProgress->value();
        return Burning() && percent > 0 && percent < 90;
    }
    // Something has been written into the burner's disc (or the disc was written and ejected).
    bool Written(const char *burner) const
    {
        return FileExists(Disc(burner)) ||
               (FileExists(Disc(burner, "/disc.img")) && fs::file_size(Disc(burner, "/disc.img")));
    }
    // The burner still holds its blank disc: nothing was written into it.
    bool Blank(const char *burner) const
    {
        return !Written(burner) && FileExists(Disc(burner, "/disc.img"));
    }
    std::string Disc(const char *burner, const char *file = "/ejected.img") const
    {
        return kit::BurnerDir(burner) + file;
    }
    void ExpectBurnt(const char *burner) const
    {
        EXPECT_FALSE(FileExists(Disc(burner, "/disc.img"))) << "the disc was ejected";
        ASSERT_TRUE(FileExists(Disc(burner)));
        std::string why;
        EXPECT_TRUE(kit::ImageHoldsVideoTs(Disc(burner), kit::DvdSource(), &why)) << why;
    }
    // A job given up while its disc is written: Corvane keeps the aborted burn, which ends as a
    // failure, and only then is the job folder offered for deletion. The burner is left empty.
    void AbortAJobWhileWriting()
    {
        kit::InsertBlankDisc("A");
        kit::SetBurnSpeed("A", 1000);
        kit::Prompts prompts;
        prompts.Expect(L"INF_CancelBurn1_Caption", QMessageBox::Yes)
            .Expect(L"INF_DeleteBuf_Caption", QMessageBox::No, [] {
                DR_BurnStatus status{};
                EXPECT_EQ(BurnThread::GetBurnStatus(&status), 1);
                EXPECT_EQ(status.eState, BURN_STATE_FAILED) << "the burn still reads the folder";
            });
        DVDprogDialog &dialog = Open(kit::DvdSource(), 0);
        EXPECT_TRUE(kit::RunDialog(dialog, {{"the disc to be written", [&] { return Writing(); },
                                             [&] { kit::Click(dialog.pbtnCancel); }}}));
        Delete();
        EXPECT_EQ(LastBurnEnd(), BURN_STATE_FAILED);
        kit::ResetBurner("A");
    }
    // Waits until the burn that Corvane holds has ended; its last state.
    static int32_t LastBurnEnd()
    {
        DR_BurnStatus status{};
        kit::WaitUntil(
            [&] {
                return BurnThread::GetBurnStatus(&status) == 1 &&
                       (status.eState == BURN_STATE_FAILED || status.eState == BURN_STATE_DONE);
            },
            60000);
        return status.eState;
    }
    // A fresh job for burner A, which holds a blank disc and writes it slowly enough to act on
    // the dialog while it writes.
    DVDprogDialog &OpenPacedJob()
    {
        kit::ResetBurner("A");
        kit::InsertBlankDisc("A");
        kit::SetBurnSpeed("A", 2000);
        fs::create_directories(m_job);
        return Open(kit::DvdSource(), 0);
    }
    // Puts the burners back as the tests start with them: "A" device 0, "B" device 1.
    static void RestoreBurners()
    {
        for (const char *burner : {"A", "B", "C"})
            fs::remove_all(kit::BurnerDir(burner));
        ASSERT_TRUE(kit::WaitForBurnerCount(0));
        fs::create_directories(kit::BurnerDir("A"));
        ASSERT_TRUE(kit::WaitForBurnerCount(1));
        fs::create_directories(kit::BurnerDir("B"));
        ASSERT_TRUE(kit::WaitForBurnerCount(2));
    }
    static QPushButton *Ok(InsertDiscDialog *d)
    {
        return d->buttonBox->button(QDialogButtonBox::Ok);
    }
    static QPushButton *CancelOf(InsertDiscDialog *d)
    {
        return d->buttonBox->button(QDialogButtonBox::Cancel);
    }

    // The size of the fixture's VIDEO_TS in whole MiB, as the dialog measures its source.
    static int SourceMiB()
    {
        char path[kFolderSizeBufferChars] = {};
        std::strncpy(path, kit::DvdSource().c_str(), kPathChars);
        return GetFolderFilesSize(path);
    }

    TempDir m_work;
    const std::string m_job = m_work / "buffer/DUPLICATOR_TEST";
    std::unique_ptr<DVDprogDialog> m_dialog;
    const char *m_burner = "A"; // the burner that the job is expected to burn
};

} // namespace

// Copy, burn, verify and done with a blank disc in the burner; Close deletes the job folder only
// while the check box is checked.
class BurnJobBlankDisc : public BurnJob, public testing::WithParamInterface<bool>
{
};

TEST_P(BurnJobBlankDisc, BurnsTheCopyAndDeletesTheJobOnlyWhenChecked)
{
    const bool keepChecked = GetParam();
    kit::InsertBlankDisc("A");
    // Writing and verifying each last some two seconds, so that a tick falls on writing below 90 %.
    kit::SetBurnSpeed("A", 2000);
    kit::Prompts prompts;
    DVDprogDialog &dialog = Open(kit::DvdSource(), 0);
    EXPECT_EQ(dialog.windowTitle(), kit::Text(L"Title_FolderProgress"));
    EXPECT_EQ(dialog.labStatus->text(), kit::Text(L"LBL_CopyDVD_Caption"));
    EXPECT_EQ(dialog.cboxBuf->text(), kit::Text(L"LBL_DeleteBuf_Caption"));
    EXPECT_TRUE(dialog.cboxBuf->isHidden());
    EXPECT_EQ(dialog.size(), QSize(380, 120));
    kit::ShownRecorder status(dialog, [&] { return dialog.labStatus->text(); });
    kit::ShownRecorder bar(dialog, [&] {
        return dialog.labStatus->text() + QLatin1Char('|') +
               QString::number(dialog.pbarProgress->value());
    });

    EXPECT_TRUE(kit::RunDialog(
        dialog, {{"the burn to be done", [&] { return Done(); },
                  [&] {
                      EXPECT_EQ(dialog.windowTitle(), kit::Text(L"LBL_Copy_Finish"));
                      EXPECT_EQ(dialog.pbarProgress->value(), 100);
                      EXPECT_EQ(dialog.pbtnCancel->text(), kit::Text(L"BTN_Close_Caption"));
                      EXPECT_TRUE(dialog.cboxBuf->isChecked());
                      if (!keepChecked)
                          dialog.cboxBuf->click();
                      kit::Click(dialog.pbtnCancel);
                  }}}));
    EXPECT_TRUE(prompts.Shown().isEmpty());
    EXPECT_TRUE(status.Seen().contains(kit::Text(L"LBL_Corvane_Caption"))) << "burning was shown";
    EXPECT_TRUE(status.Seen().contains(kit::Text(L"LBL_Vertify_Caption"))) << "verifying was shown";
    EXPECT_EQ(status.Seen().last(), kit::Text(L"LBL_Copy_Finish"));
    // The bar follows the writing in whole percent and rests below 90 until the burn is done.
    bool wroteBelow90 = false;
    for (const QString &seen : bar.Seen()) {
        const QString label = seen.section(QLatin1Char('|'), 0, 0);
        const int value = seen.section(QLatin1Char('|'), 1).toInt();
        if (label == kit::Text(L"LBL_Corvane_Caption") && value > 0 && value < 90)
            wroteBelow90 = true;
        if (label == kit::Text(L"LBL_Vertify_Caption")) {
            EXPECT_LT(value, 90) << "while verifying";
        }
    }
    EXPECT_TRUE(wroteBelow90) << bar.Seen().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(fs::exists(m_job), !keepChecked);
    ExpectBurnt("A");
}

INSTANTIATE_TEST_SUITE_P(CheckBox, BurnJobBlankDisc, testing::Bool(), [](const auto &info) {
    return std::string(info.param ? "Checked" : "Cleared");
});

// The notice names the cause under its text; the job folder and what else it holds stay.
TEST_F(BurnJob, FailedCopyShowsTheNoticeClosesAndKeepsTheJobFolder)
{
    kit::InsertBlankDisc("A");
    TempDir noDvd; // holds no VIDEO_TS
    WriteFile(m_job + "/KEEP.TXT", "the job folder is not touched");
    kit::Prompts prompts;
    prompts.ExpectText(
        kit::Text(L"INF_CopyToBuffer_Fail") + "\n" + kit::Text(L"INF_CopySourceGone_Reason") + " " +
            QString::fromStdString(noDvd.path()) + "\n" + kit::Text(L"INF_CopyNothingKept_Caption"),
        QMessageBox::Ok);
    DVDprogDialog &dialog = Open(noDvd.path(), 0);
    EXPECT_TRUE(kit::RunDialog(dialog, {}, 30000));
    EXPECT_TRUE(prompts.Done());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(FileExists(m_job + "/KEEP.TXT"));
    EXPECT_EQ(fs::file_size(Disc("A", "/disc.img")), 0u) << "nothing was burnt";
}

// No usable disc after the copy: the insert-disc dialog opens at the next tick, and comes back
// at once while Ok still finds no disc.
TEST_F(BurnJob, AsksForADiscOneTickAfterTheCopyThenBurnsIt)
{
    kit::Prompts prompts;
    DVDprogDialog &dialog = Open(kit::DvdSource(), 0);
    TickCounter ticks(dialog);
    ASSERT_TRUE(ticks.Watching()) << "the dialog's one-second timer";
    QPointer<InsertDiscDialog> first;
    EXPECT_TRUE(kit::RunDialog(
        dialog,
        {{"the copy to end", [&] { return CopyDone(); }, [&] { ticks.Reset(); }},
         {"the insert-disc dialog", [&] { return kit::TopModal<InsertDiscDialog>() != nullptr; },
          [&] {
              EXPECT_LE(ticks.Count(), 1) << "it opens at the tick after the copy";
              first = kit::TopModal<InsertDiscDialog>();
              EXPECT_EQ(first->cboxDevice->currentIndex(), 0);
              kit::Click(Ok(first)); // still no disc
          }},
         {"the insert-disc dialog again",
          [&] {
              auto *top = kit::TopModal<InsertDiscDialog>();
              return top && top != first;
          },
          [&] {
              kit::InsertBlankDisc("A");
              kit::Click(Ok(kit::TopModal<InsertDiscDialog>()));
          }},
         {"the burn to be done", [&] { return Done(); }, [&] { kit::Click(dialog.pbtnCancel); }}}));
    EXPECT_TRUE(prompts.Shown().isEmpty());
    EXPECT_FALSE(fs::exists(m_job));
    ExpectBurnt("A");
}

TEST_F(BurnJob, BurnsTheBurnerChosenInTheInsertDiscDialog)
{
    m_burner = "B";
    kit::InsertBlankDisc("B");
    kit::Prompts prompts;
    DVDprogDialog &dialog = Open(kit::DvdSource(), 0);
    EXPECT_TRUE(kit::RunDialog(
        dialog,
        {{"the insert-disc dialog", [&] { return kit::TopModal<InsertDiscDialog>() != nullptr; },
          [&] {
              InsertDiscDialog *insert = kit::TopModal<InsertDiscDialog>();
              insert->cboxChange->click();
              insert->cboxDevice->setFocus();
              QTest::keyClick(insert->cboxDevice, Qt::Key_Down);
              EXPECT_EQ(insert->cboxDevice->currentText(), "B");
              kit::Click(Ok(insert));
          }},
         {"the burn to be done", [&] { return Done(); }, [&] { kit::Click(dialog.pbtnCancel); }}}));
    ExpectBurnt("B");
    EXPECT_FALSE(FileExists(Disc("A")));
    EXPECT_FALSE(FileExists(Disc("A", "/disc.img")));
}

// Cancel in the insert-disc dialog asks whether to give up: No asks for a disc again, Yes closes
// and then offers to delete the job folder.
TEST_F(BurnJob, CancelInTheInsertDiscDialogGivesUpOnlyWhenConfirmed)
{
    const struct {
        const char *name;
        QMessageBox::StandardButton deleteAnswer;
        bool jobRemains;
    } cases[] = {{"delete", QMessageBox::Yes, false}, {"keep", QMessageBox::No, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(m_job);
        kit::Prompts prompts;
        prompts.Expect(L"INF_CancelBurn2_Caption", QMessageBox::No)
            .Expect(L"INF_CancelBurn2_Caption", QMessageBox::Yes)
            .Expect(L"INF_DeleteBuf_Caption", c.deleteAnswer);
        DVDprogDialog &dialog = Open(kit::DvdSource(), 0);
        QPointer<InsertDiscDialog> first;
        EXPECT_TRUE(kit::RunDialog(
            dialog, {{"the insert-disc dialog",
                      [&] { return kit::TopModal<InsertDiscDialog>() != nullptr; },
                      [&] {
                          first = kit::TopModal<InsertDiscDialog>();
                          kit::Click(CancelOf(first));
                      }},
                     {"the insert-disc dialog after No",
                      [&] {
                          auto *top = kit::TopModal<InsertDiscDialog>();
                          return top && top != first;
                      },
                      [&] { kit::Click(CancelOf(kit::TopModal<InsertDiscDialog>())); }}}));
        EXPECT_TRUE(prompts.Done());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(fs::exists(m_job), c.jobRemains);
        EXPECT_TRUE(fs::is_empty(kit::BurnerDir("A"))) << "nothing was burnt";
        Delete();
    }
}

// A burner that comes or goes during the copy may have moved the device index: the dialog asks
// for the disc even though the burner holds a usable one.
TEST_F(BurnJob, BurnerListChangeDuringTheCopyAsksForTheDisc)
{
    kit::InsertBlankDisc("A");
    kit::Prompts prompts;
    std::optional<CopyHold> hold(kit::kLargeCopyHeldAt);
    DVDprogDialog &dialog = Open(kit::LargeDvdSource(), 0);
    ASSERT_EQ(CopyHold::WaitStill(), MQ_TEST_HELD);
    fs::create_directories(kit::BurnerDir("C"));
    ASSERT_TRUE(kit::WaitForBurnerCount(3));
    hold.reset();

    EXPECT_TRUE(kit::RunDialog(
        dialog,
        {{"the insert-disc dialog", [&] { return kit::TopModal<InsertDiscDialog>() != nullptr; },
          [&] {
              InsertDiscDialog *insert = kit::TopModal<InsertDiscDialog>();
              EXPECT_EQ(insert->cboxDevice->count(), 3);
              EXPECT_EQ(dialog.pbarProgress->value(), 100);
              EXPECT_FALSE(Burning());
              kit::Click(Ok(insert));
          }},
         {"the burn to be done", [&] { return Done(); }, [&] { kit::Click(dialog.pbtnCancel); }}}));
    Delete();
    fs::remove(kit::BurnerDir("C"));
    EXPECT_TRUE(kit::WaitForBurnerCount(2));
    ASSERT_TRUE(FileExists(Disc("A")));
    std::string why;
    EXPECT_TRUE(kit::ImageHoldsVideoTs(Disc("A"), kit::LargeDvdSource(), &why)) << why;
}

// A burn that fails shows the failure box once for each failure: Retry burns again, Cancel and
// then No asks for a disc again, with which the burn succeeds. Here the job folder holds a file
// that no disc takes until it is removed.
TEST_F(BurnJob, FailedBurnOffersRetryAndAsksForADiscAfterCancelNo)
{
    const std::string huge = m_job + "/VIDEO_TS/HUGE.DAT";
    kit::Prompts prompts;
    prompts.Expect(L"INF_Burn_Fail", QMessageBox::Retry)
        .Expect(L"INF_Burn_Fail", QMessageBox::Cancel)
        .Expect(L"INF_CancelBurn2_Caption", QMessageBox::No);
    DVDprogDialog &dialog = Open(kit::DvdSource(), 0);
    EXPECT_TRUE(kit::RunDialog(
        dialog,
        {{"the insert-disc dialog after the copy",
          [&] { return kit::TopModal<InsertDiscDialog>(); },
          [&] {
              WriteFile(huge, "");
              fs::resize_file(huge, (4ull << 30) + (1u << 20)); // sparse
              kit::InsertBlankDisc("A");
              kit::Click(Ok(kit::TopModal<InsertDiscDialog>()));
          }},
         {"the insert-disc dialog after Cancel and No",
          [&] { return prompts.Done() && kit::TopModal<InsertDiscDialog>() != nullptr; },
          [&] {
              fs::remove(huge);
              kit::Click(Ok(kit::TopModal<InsertDiscDialog>()));
          }},
         {"the burn to be done", [&] { return Done(); }, [&] { kit::Click(dialog.pbtnCancel); }}}));
    EXPECT_EQ(prompts.Count(L"INF_Burn_Fail"), 2);
    ExpectBurnt("A");
}

// The failure box says why the burn failed, on a line under its question: here a disc that the
// burner finds too small once the job's image is measured, with the room the job needs and the
// room on the disc. Nothing is written; Retry finds the disc too small before it burns and asks
// for another, whose dialog says how much room the job needs.
TEST_F(BurnJob, FailureBoxNamesTheCauseAndRetryAsksForALargerDisc)
{
    kit::InsertBlankDisc("A");
    kit::LayoutHold hold;
    kit::Prompts prompts;
    QString cause;
    prompts.Expect(L"INF_Burn_Fail", QMessageBox::Retry, [&] { cause = prompts.LastCause(); });
    DVDprogDialog &dialog = Open(kit::DvdSource(), 0);
    QString roomText;
    EXPECT_TRUE(kit::RunDialog(
        dialog,
        {{"the burn's layout to be held", [] { return kit::LayoutHold::Reached(); },
          [&] {
              // Checked before the layout, the disc shrinks to 16 sectors before it is written.
              WriteFile(Disc("A", "/capacity"), "16\n");
              kit::LayoutHold::Release();
          }},
         {"the insert-disc dialog after Retry",
          [&] { return prompts.Done() && kit::TopModal<InsertDiscDialog>() != nullptr; },
          [&] {
              roomText = kit::TopModal<InsertDiscDialog>()->labInfo->text();
              EXPECT_TRUE(Blank("A")) << "something was written";
              fs::remove(Disc("A", "/capacity"));
              kit::Click(Ok(kit::TopModal<InsertDiscDialog>()));
          }},
         {"the burn to be done", [&] { return Done(); }, [&] { kit::Click(dialog.pbtnCancel); }}}));
    kit::LayoutHold::Release();
    // The job's image needs a few MiB more than its files; 16 sectors are 0 whole MiB.
    const int size = SourceMiB();
    bool named = false;
    for (int needed = size; needed <= size + 5 && !named; ++needed)
        named = cause == LangFormat(L"INF_BurnWhy_TooSmall", {needed, 0});
    EXPECT_TRUE(named) << cause.toStdString();
    EXPECT_TRUE(roomText.endsWith(LangFormat(L"LBL_DiscRoom_Caption", {size + 4})))
        << roomText.toStdString();
    ExpectBurnt("A");
}

// A blank disc too small for the job is no usable disc: the dialog asks for another before
// anything is written, saying how much room the job needs, and burns the next one that holds it.
TEST_F(BurnJob, DiscTooSmallForTheJobIsAskedForBeforeAnythingIsWritten)
{
    kit::InsertBlankDisc("A");
    WriteFile(Disc("A", "/capacity"), "16\n");
    kit::Prompts prompts; // no failure box
    DVDprogDialog &dialog = Open(kit::DvdSource(), 0);
    const int size = SourceMiB();
    EXPECT_TRUE(kit::RunDialog(
        dialog,
        {{"the insert-disc dialog", [&] { return kit::TopModal<InsertDiscDialog>() != nullptr; },
          [&] {
              EXPECT_TRUE(kit::TopModal<InsertDiscDialog>()->labInfo->text().endsWith(
                  LangFormat(L"LBL_DiscRoom_Caption", {size + 4})));
              EXPECT_TRUE(Blank("A")) << "something was written";
              // Exactly the room the job needs: taken.
              WriteFile(Disc("A", "/capacity"), std::to_string(DRJobSectors(size)) + "\n");
              kit::Click(Ok(kit::TopModal<InsertDiscDialog>()));
          }},
         {"the burn to be done", [&] { return Done(); }, [&] { kit::Click(dialog.pbtnCancel); }}}));
    EXPECT_TRUE(prompts.Shown().isEmpty()) << prompts.Shown().join("|").toStdString();
    ExpectBurnt("A");
}

// Giving up while the copy runs, by the button, by Escape or by closing the window: the copy is
// paused while the question is open; Yes stops it and closes, and nothing is burnt or deleted.
class BurnJobCancelCopy : public BurnJob, public testing::WithParamInterface<kit::CancelWay>
{
};

TEST_P(BurnJobCancelCopy, StopsTheCopyAndKeepsTheJobFolder)
{
    kit::InsertBlankDisc("A");
    CopyHold hold(kit::kLargeCopyHeldAt);
    DVDprogDialog &dialog = Open(kit::LargeDvdSource(), 0);
    kit::Prompts prompts;
    bool pausedWhileAsked = false;
    prompts.Expect(L"INF_CancelCopy_Caption", QMessageBox::Yes, [&] {
        pausedWhileAsked = kit::CopyPausedWhenLetOn() && dialog.pbarProgress->value() < 100;
    });
    EXPECT_TRUE(kit::RunDialog(
        dialog, {{"the copy to be held", [] { return MQTestWaitStill(0) == MQ_TEST_HELD; },
                  [&] { kit::Cancel(dialog, dialog.pbtnCancel, GetParam()); }}}));
    EXPECT_TRUE(prompts.Done());
    EXPECT_TRUE(prompts.AllAskedBy(&dialog));
    EXPECT_TRUE(pausedWhileAsked);
    Delete();

    // The copy never ended, so nothing could start a burn: the dialog is gone, and with it the
    // copy's thread.
    EXPECT_EQ(MQTestWaitStill(0), MQ_TEST_IDLE) << "the copy goes on after the dialog closed";
    std::string why;
    EXPECT_FALSE(TreesEqual(kit::LargeDvdSource(), m_job, &why));
    EXPECT_TRUE(fs::exists(m_job));
    EXPECT_TRUE(FileExists(Disc("A", "/disc.img")));
    EXPECT_EQ(fs::file_size(Disc("A", "/disc.img")), 0u) << "nothing was burnt";
    DR_BurnStatus status{};
    EXPECT_LT(BurnThread::GetBurnStatus(&status), 0) << "no burn was started";
}

INSTANTIATE_TEST_SUITE_P(Ways, BurnJobCancelCopy,
                         testing::Values(kit::CancelWay::Button, kit::CancelWay::Escape,
                                         kit::CancelWay::CloseWindow),
                         [](const auto &info) { return std::string(kit::NameOf(info.param)); });

// Escape while the disc is written asks as Cancel does; Yes aborts the burn and closes, and the
// worker is gone with the dialog. Corvane still holds the aborted burn then: the next job must
// show its own burn, not that one's failure.
TEST_F(BurnJob, EscapeDuringTheBurnAbortsItAndTheNextJobBurnsAnew)
{
    kit::InsertBlankDisc("A");
    kit::SetBurnSpeed("A", 1000); // some five seconds of writing
    {
        kit::Prompts prompts;
        prompts.Expect(L"INF_CancelBurn1_Caption", QMessageBox::Yes)
            .Expect(L"INF_DeleteBuf_Caption", QMessageBox::Yes);
        DVDprogDialog &dialog = Open(kit::DvdSource(), 0);
        EXPECT_TRUE(kit::RunDialog(
            dialog, {{"the disc to be written",
                      [&] {
                          const int percent = dialog.pbarProgress->value();
                          return Burning() && percent > 0 && percent < 90;
                      },
                      [&] { kit::Cancel(dialog, dialog.pbtnCancel, kit::CancelWay::Escape); }}}));
        EXPECT_TRUE(prompts.Done());
        Delete();
    }
    EXPECT_FALSE(fs::exists(m_job));

    // The aborted burn ends as a failure; nothing goes on writing.
    EXPECT_EQ(LastBurnEnd(), BURN_STATE_FAILED);
    EXPECT_FALSE(FileExists(Disc("A"))) << "an aborted disc is not ejected as written";

    kit::ResetBurner("A");
    kit::InsertBlankDisc("A");
    kit::SetBurnSpeed("A", 4000);
    fs::create_directories(m_job);
    kit::Prompts prompts; // no failure box: the aborted burn is not this job's
    DVDprogDialog &dialog = Open(kit::DvdSource(), 0);
    EXPECT_TRUE(kit::RunDialog(dialog, {{"the next burn to be done", [&] { return Done(); },
                                         [&] { kit::Click(dialog.pbtnCancel); }}}));
    EXPECT_TRUE(prompts.Shown().isEmpty());
    ExpectBurnt("A");
}

// Job 1 is given up while its disc is written, so Corvane keeps its failed burn. Job 2 finds no
// disc and gets one through the insert-disc dialog: the burn it shows is its own, with no failure
// box, and the job folder stays until that burn is done.
TEST_F(BurnJob, BurnStartedFromTheInsertDiscDialogIsNotTakenForAnEarlierFailedOne)
{
    AbortAJobWhileWriting();
    fs::create_directories(m_job);
    kit::Prompts prompts;
    DVDprogDialog &dialog = Open(kit::DvdSource(), 0);
    kit::Recorder jobFolder([&] { return QString(fs::exists(m_job) ? "kept" : "deleted"); });
    EXPECT_TRUE(kit::RunDialog(
        dialog,
        {{"the insert-disc dialog", [&] { return kit::TopModal<InsertDiscDialog>() != nullptr; },
          [&] {
              kit::InsertBlankDisc("A");
              kit::Click(Ok(kit::TopModal<InsertDiscDialog>()));
          }},
         {"the burn to be done", [&] { return Done(); },
          [&] {
              EXPECT_EQ(jobFolder.Seen(), QStringList{"kept"});
              kit::Click(dialog.pbtnCancel);
          }}},
        60000));
    EXPECT_TRUE(prompts.Shown().isEmpty()) << prompts.Shown().join(" | ").toStdString();
    ExpectBurnt("A");
}

// After a burner left, an index names another burner. Retry after a failure, and Ok in an
// insert-disc dialog whose list has changed since it opened, ask for the disc again instead of
// burning into the burner that now has the index.
TEST_F(BurnJob, BurnerListChangeSinceTheChoiceAsksInsteadOfBurningAnotherBurner)
{
    const struct {
        const char *name;
        bool retry; // the failure box's Retry; else the insert-disc dialog's Ok
    } cases[] = {{"Retry", true}, {"Ok", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(m_job);
        // A is chosen; B, which takes A's index once A is gone, holds a blank disc.
        kit::InsertBlankDisc("B");
        kit::Prompts prompts;
        const auto removeA = [] {
            fs::remove_all(kit::BurnerDir("A"));
            EXPECT_TRUE(kit::WaitForBurnerCount(1));
        };
        std::vector<Step> steps;
        std::optional<kit::LayoutHold> hold;
        if (c.retry) {
            kit::InsertBlankDisc("A");
            // Far too small once the burn has taken the disc: the burn fails.
            hold.emplace();
            steps.push_back({"the burn's layout to be held",
                             [] { return kit::LayoutHold::Reached(); },
                             [&] {
                                 WriteFile(Disc("A", "/capacity"), "16\n");
                                 kit::LayoutHold::Release();
                             }});
            prompts.Expect(L"INF_Burn_Fail", QMessageBox::Retry, removeA);
        } else {
            steps.push_back({"the insert-disc dialog",
                             [&] { return kit::TopModal<InsertDiscDialog>() != nullptr; },
                             [&] {
                                 removeA();
                                 kit::Click(Ok(kit::TopModal<InsertDiscDialog>()));
                             }});
        }
        prompts.Expect(L"INF_CancelBurn2_Caption", QMessageBox::Yes)
            .Expect(L"INF_DeleteBuf_Caption", QMessageBox::Yes);
        DVDprogDialog &dialog = Open(kit::DvdSource(), 0);
        steps.push_back({"the insert-disc dialog with A gone",
                         [&] {
                             auto *top = kit::TopModal<InsertDiscDialog>();
                             return (top && top->cboxDevice->count() == 1) || Written("B");
                         },
                         [&] {
                             auto *insert = kit::TopModal<InsertDiscDialog>();
                             if (!insert || insert->cboxDevice->count() != 1) {
                                 ADD_FAILURE() << "B was burnt";
                                 BurnThread::AbortBurn();
                                 return;
                             }
                             EXPECT_EQ(insert->cboxDevice->itemText(0), "B");
                             kit::Click(CancelOf(insert));
                         }});
        EXPECT_TRUE(kit::RunDialog(dialog, steps, 60000));
        EXPECT_TRUE(prompts.Done());
        EXPECT_FALSE(Written("B"));
        Delete();
        RestoreBurners();
    }
}

// The insert-disc dialog follows the burners while it is open: one that comes shows, one that goes
// can no longer be chosen, and the chosen one stays chosen at its new place; the disc goes into the
// burner that was chosen.
TEST_F(BurnJob, InsertDiscDialogFollowsTheBurnersAsTheyComeAndGo)
{
    const auto items = [](InsertDiscDialog *d) {
        QStringList names;
        for (int i = 0; i < d->cboxDevice->count(); ++i)
            names << d->cboxDevice->itemText(i);
        return names;
    };
    m_burner = "C";
    kit::Prompts prompts;
    DVDprogDialog &dialog = Open(kit::DvdSource(), 0);
    InsertDiscDialog *insert = nullptr;
    EXPECT_TRUE(kit::RunDialog(
        dialog,
        {{"the insert-disc dialog", [&] { return kit::TopModal<InsertDiscDialog>() != nullptr; },
          [&] {
              insert = kit::TopModal<InsertDiscDialog>();
              EXPECT_EQ(items(insert), (QStringList{"A", "B"}));
              fs::create_directories(kit::BurnerDir("C"));
              ASSERT_TRUE(kit::WaitForBurnerCount(3));
              EXPECT_EQ(items(insert), (QStringList{"A", "B", "C"}));
              EXPECT_EQ(insert->cboxDevice->currentText(), "A") << "the choice is kept";

              // The chosen burner goes: nothing is chosen, and the list is open for a choice.
              fs::remove_all(kit::BurnerDir("A"));
              ASSERT_TRUE(kit::WaitForBurnerCount(2));
              EXPECT_EQ(items(insert), (QStringList{"B", "C"}));
              EXPECT_EQ(insert->cboxDevice->currentIndex(), -1);
              EXPECT_TRUE(insert->cboxDevice->isEnabled());

              // C is chosen; B goes, so that C moves to index 0, and stays chosen.
              insert->cboxDevice->setCurrentIndex(1);
              emit insert->cboxDevice->activated(1);
              fs::remove_all(kit::BurnerDir("B"));
              ASSERT_TRUE(kit::WaitForBurnerCount(1));
              EXPECT_EQ(items(insert), (QStringList{"C"}));
              EXPECT_EQ(insert->cboxDevice->currentText(), "C");
              kit::InsertBlankDisc("C");
              kit::Click(Ok(insert));
          }},
         {"the burn to be done", [&] { return Done(); }, [&] { kit::Click(dialog.pbtnCancel); }}}));
    EXPECT_TRUE(prompts.Shown().isEmpty()) << prompts.Shown().join("|").toStdString();
    ExpectBurnt("C");
    Delete();
    RestoreBurners();
}

// Retry after the chosen burner went asks for a disc with the burners there are now, none of them
// chosen for the user.
TEST_F(BurnJob, RetryAfterTheBurnerWentShowsTheBurnersThereAreNow)
{
    kit::InsertBlankDisc("A");
    kit::LayoutHold hold;
    kit::Prompts prompts;
    prompts
        .Expect(L"INF_Burn_Fail", QMessageBox::Retry,
                [] {
                    fs::remove_all(kit::BurnerDir("A"));
                    EXPECT_TRUE(kit::WaitForBurnerCount(1));
                })
        .Expect(L"INF_CancelBurn2_Caption", QMessageBox::Yes)
        .Expect(L"INF_DeleteBuf_Caption", QMessageBox::Yes);
    DVDprogDialog &dialog = Open(kit::DvdSource(), 0);
    EXPECT_TRUE(kit::RunDialog(
        dialog, {{"the burn's layout to be held", [] { return kit::LayoutHold::Reached(); },
                  [&] {
                      WriteFile(Disc("A", "/capacity"), "16\n"); // the burn fails
                      kit::LayoutHold::Release();
                  }},
                 {"the insert-disc dialog after Retry",
                  [&] { return kit::TopModal<InsertDiscDialog>() != nullptr; },
                  [&] {
                      auto *insert = kit::TopModal<InsertDiscDialog>();
                      ASSERT_EQ(insert->cboxDevice->count(), 1);
                      EXPECT_EQ(insert->cboxDevice->itemText(0), "B");
                      EXPECT_EQ(insert->cboxDevice->currentIndex(), -1) << "B was not chosen";
                      kit::Click(CancelOf(insert));
                  }}}));
    EXPECT_TRUE(prompts.Done());
    EXPECT_FALSE(Written("B"));
    Delete();
    RestoreBurners();
}

// Escape and the close button of the insert-disc dialog give up as its Cancel does: the job asks
// whether to stop; No asks for the disc again, Yes closes and offers to delete the job folder.
TEST_F(BurnJob, EscapeAndClosingTheInsertDiscDialogAskAsItsCancelDoes)
{
    kit::Prompts prompts;
    prompts.Expect(L"INF_CancelBurn2_Caption", QMessageBox::No)
        .Expect(L"INF_CancelBurn2_Caption", QMessageBox::Yes)
        .Expect(L"INF_DeleteBuf_Caption", QMessageBox::Yes);
    DVDprogDialog &dialog = Open(kit::DvdSource(), 0);
    QPointer<InsertDiscDialog> first;
    EXPECT_TRUE(kit::RunDialog(
        dialog,
        {{"the insert-disc dialog", [&] { return kit::TopModal<InsertDiscDialog>() != nullptr; },
          [&] {
              first = kit::TopModal<InsertDiscDialog>();
              kit::Cancel(*first, nullptr, kit::CancelWay::Escape);
          }},
         {"the insert-disc dialog after No",
          [&] {
              auto *top = kit::TopModal<InsertDiscDialog>();
              return top && top != first;
          },
          [&] {
              kit::Cancel(*kit::TopModal<InsertDiscDialog>(), nullptr, kit::CancelWay::CloseWindow);
          }}},
        30000));
    EXPECT_TRUE(prompts.Done());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(fs::exists(m_job));
}

// Return presses the form's off-area Ok. It ends no running job, neither while the copy runs nor
// while the disc is written: no question, and the job goes on to its burnt disc.
TEST_F(BurnJob, ReturnEndsNoRunningJob)
{
    for (const bool whileWriting : {false, true}) {
        SCOPED_TRACE(whileWriting ? "writing" : "copying");
        kit::Prompts prompts;
        DVDprogDialog &dialog = OpenPacedJob();
        std::vector<Step> steps;
        if (whileWriting) {
            steps.push_back(
                {"the disc to be written", [&] { return Writing(); },
                 [&] { kit::Cancel(dialog, dialog.pbtnCancel, kit::CancelWay::Return); }});
        } else {
            // The copy reports its end through the event loop, which has not run yet.
            dialog.show();
            QTest::keyClick(&dialog, Qt::Key_Return);
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_FALSE(CopyDone());
        }
        steps.push_back({"the burn to be done", [&] { return Done(); },
                         [&] { kit::Click(dialog.pbtnCancel); }});
        EXPECT_TRUE(kit::RunDialog(dialog, steps));
        EXPECT_TRUE(prompts.Shown().isEmpty()) << prompts.Shown().join(" | ").toStdString();
        ExpectBurnt("A");
        Delete();
    }
}

// The burn ends while "cancel the burn?" is open, whether a tick has shown it done behind the
// question or not. Yes then cancels nothing: the dialog shows the burn done and Close deletes the
// job folder as it would have.
TEST_F(BurnJob, BurnThatEndsWhileTheCancelQuestionIsOpenIsNotCancelled)
{
    const struct {
        const char *name;
        bool ticksRun; // the event loop runs while the question is open
    } cases[] = {{"shown done behind the question", true}, {"ended unseen", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kit::Prompts prompts;
        DVDprogDialog &dialog = OpenPacedJob();
        bool answered = false;
        prompts.Expect(L"INF_CancelBurn1_Caption", QMessageBox::Yes, [&] {
            if (c.ticksRun) {
                EXPECT_TRUE(kit::WaitUntil([&] { return dialog.cboxBuf->isVisible(); }, 60000));
            } else {
                DR_BurnStatus status{};
                QElapsedTimer clock;
                clock.start();
                while (
                    (BurnThread::GetBurnStatus(&status) < 0 || status.eState != BURN_STATE_DONE) &&
                    clock.elapsed() < 60000)
                    QTest::qSleep(20); // the GUI thread is held: no tick runs
                EXPECT_EQ(status.eState, BURN_STATE_DONE);
                EXPECT_FALSE(dialog.cboxBuf->isVisible());
            }
            answered = true; // the answer is acted on once this returns
        });
        EXPECT_TRUE(kit::RunDialog(
            dialog, {{"the disc to be written", [&] { return Writing(); },
                      [&] { kit::Click(dialog.pbtnCancel); }},
                     {"the burn shown done after the answer", [&] { return answered && Done(); },
                      [&] {
                          EXPECT_TRUE(fs::exists(m_job));
                          kit::Click(dialog.pbtnCancel);
                      }}}));
        EXPECT_EQ(prompts.Shown(), QStringList{kit::Text(L"INF_CancelBurn1_Caption")});
        EXPECT_FALSE(fs::exists(m_job));
        ExpectBurnt("A");
        Delete();
    }
}

// Giving up while the burn is being started, before Corvane has recorded it (so that there is no
// burn to abort yet): the dialog stays painted and says that the burn stops while its event loop
// runs; the abort reaches the burn as soon as it exists, and the job folder is offered only once
// that burn has ended. The disc is not burnt.
TEST_F(BurnJob, GivingUpWhileTheBurnStartsStopsItAndWaitsWithTheWindowAlive)
{
    kit::InsertBlankDisc("A");
    kit::SetBurnSpeed("A", 1000);
    kit::LayoutHold hold;
    kit::Prompts prompts;
    DVDprogDialog &dialog = Open(kit::DvdSource(), 0);
    bool firedWhileStopping = false;
    prompts
        .Expect(L"INF_CancelBurn1_Caption", QMessageBox::Yes,
                [&] {
                    // Queued before the answer, it runs once the event loop runs again.
                    QTimer::singleShot(0, &dialog, [&] {
                        firedWhileStopping =
                            dialog.isVisible() && kit::LayoutHold::Reached() &&
                            dialog.labStatus->text() == kit::Text(L"LBL_StopBurn_Caption") &&
                            !dialog.pbtnCancel->isEnabled();
                        kit::LayoutHold::Release();
                    });
                })
        .Expect(L"INF_DeleteBuf_Caption", QMessageBox::No, [&] {
            EXPECT_FALSE(kit::LayoutHold::Reached()) << "offered while the burn was being started";
            DR_BurnStatus status{};
            EXPECT_EQ(BurnThread::GetBurnStatus(&status), 1);
            EXPECT_EQ(status.eState, BURN_STATE_FAILED)
                << "offered while the burn reads the folder";
            kit::LayoutHold::Release();
        });
    EXPECT_TRUE(kit::RunDialog(
        dialog, {{"the burn's layout to be held", [] { return kit::LayoutHold::Reached(); },
                  [&] { kit::Click(dialog.pbtnCancel); }}}));
    EXPECT_TRUE(firedWhileStopping) << "the wait let the event loop run";
    EXPECT_TRUE(prompts.Done());
    EXPECT_TRUE(prompts.AllAskedBy(&dialog));
    kit::LayoutHold::Release();
    Delete();

    EXPECT_EQ(LastBurnEnd(), BURN_STATE_FAILED);
    EXPECT_TRUE(Blank("A")) << "something was written";
    EXPECT_TRUE(fs::exists(m_job));
}

// A burn that does not stop in time (here one held in its start): the job folder is kept, the user
// is told so and why, and no delete question comes.
TEST_F(BurnJob, BurnThatDoesNotStopInTimeKeepsTheJobFolderAndSaysSo)
{
    kit::InsertBlankDisc("A");
    kit::LayoutHold hold;
    kit::Prompts prompts;
    prompts.Expect(L"INF_CancelBurn1_Caption", QMessageBox::Yes)
        .Expect(L"INF_BufferKept_Caption", QMessageBox::Ok, [&] {
            EXPECT_TRUE(kit::LayoutHold::Reached());
            EXPECT_TRUE(fs::exists(m_job));
        });
    DVDprogDialog &dialog = Open(kit::DvdSource(), 0);
    dialog.SetBurnStopWait(100);
    EXPECT_TRUE(kit::RunDialog(
        dialog, {{"the burn's layout to be held", [] { return kit::LayoutHold::Reached(); },
                  [&] { kit::Click(dialog.pbtnCancel); }}}));
    EXPECT_TRUE(prompts.Done());
    EXPECT_TRUE(prompts.AllAskedBy(&dialog));
    kit::LayoutHold::Release();
    Delete();
    EXPECT_TRUE(fs::exists(m_job));
    EXPECT_EQ(LastBurnEnd(), BURN_STATE_FAILED) << "the abort was kept for the burn";
    EXPECT_TRUE(Blank("A")) << "something was written";
}

// Deleting the dialog of a job given up while its burn is still being started waits for nothing on
// the GUI thread: the event loop goes on (a timer fires) while the worker, held in its start,
// still runs, and the worker's owner joins it once the start returns.
TEST_F(BurnJob, DeletingTheDialogNeverWaitsForAWorkerHeldInItsStart)
{
    kit::InsertBlankDisc("A");
    kit::LayoutHold hold;
    kit::Prompts prompts;
    prompts.Expect(L"INF_CancelBurn1_Caption", QMessageBox::Yes)
        .Expect(L"INF_BufferKept_Caption", QMessageBox::Ok);
    DVDprogDialog &dialog = Open(kit::DvdSource(), 0);
    dialog.SetBurnStopWait(100);
    EXPECT_TRUE(kit::RunDialog(
        dialog, {{"the burn's layout to be held", [] { return kit::LayoutHold::Reached(); },
                  [&] { kit::Click(dialog.pbtnCancel); }}}));
    ASSERT_TRUE(prompts.Done());

    // Should the deletion wait for the worker after all, another thread lets the layout go at
    // last, so that the test fails rather than hangs.
    std::mutex lock;
    std::condition_variable woke;
    bool fired = false;
    std::thread rescue([&] {
        std::unique_lock<std::mutex> guard(lock);
        if (!woke.wait_for(guard, std::chrono::minutes(1), [&] { return fired; }))
            kit::LayoutHold::Release();
    });
    bool heldWhenFired = false;
    QTimer::singleShot(0, [&] {
        heldWhenFired = kit::LayoutHold::Reached() && BurnThread::HandedOverRunning() == 1;
        std::lock_guard<std::mutex> guard(lock);
        fired = true;
        woke.notify_one();
    });
    Delete();
    EXPECT_TRUE(kit::WaitUntil(
        [&] {
            std::lock_guard<std::mutex> guard(lock);
            return fired;
        },
        90000));
    rescue.join();
    EXPECT_TRUE(heldWhenFired) << "the event loop ran only once the worker had ended";
    kit::LayoutHold::Release();
    EXPECT_TRUE(kit::WaitUntil([] { return BurnThread::HandedOverRunning() == 0; }, 60000))
        << "the worker was never joined";
    EXPECT_EQ(LastBurnEnd(), BURN_STATE_FAILED) << "the abort was kept for the burn";
}

// Every way of closing a finished job does what Close does: with the box ticked, the job folder
// goes.
class BurnJobCloseFinished : public BurnJob, public testing::WithParamInterface<kit::CancelWay>
{
};

TEST_P(BurnJobCloseFinished, DeletesTheTickedJobFolderAsCloseDoes)
{
    kit::InsertBlankDisc("A");
    kit::Prompts prompts;
    DVDprogDialog &dialog = Open(kit::DvdSource(), 0);
    EXPECT_TRUE(kit::RunDialog(dialog, {{"the burn to be done", [&] { return Done(); },
                                         [&] {
                                             EXPECT_TRUE(dialog.cboxBuf->isChecked());
                                             kit::Cancel(dialog, dialog.pbtnCancel, GetParam());
                                         }}}));
    EXPECT_TRUE(prompts.Shown().isEmpty());
    EXPECT_FALSE(fs::exists(m_job));
    ExpectBurnt("A");
}

INSTANTIATE_TEST_SUITE_P(Ways, BurnJobCloseFinished,
                         testing::Values(kit::CancelWay::Return, kit::CancelWay::Escape,
                                         kit::CancelWay::CloseWindow),
                         [](const auto &info) { return std::string(kit::NameOf(info.param)); });

// Each Ok that finds no usable disc, and each Retry after a failure that finds none, opens the
// next insert-disc dialog once the answering one is gone: one is alive at a time, and each runs
// as deep in nested event loops as the first.
TEST_F(BurnJob, InsertDiscDialogsOpenOneAtATimeAtTheSameDepth)
{
    // What the user does in each insert-disc dialog in turn: Ok without a disc; Ok with a disc
    // and a job folder that no disc takes, whose burn fails, and Retry once the disc has been
    // taken out; giving up.
    enum Answer { OkNoDisc, OkUnburnable, GiveUp };
    const Answer answers[] = {OkNoDisc, OkNoDisc,     OkNoDisc, OkUnburnable,
                              OkNoDisc, OkUnburnable, OkNoDisc, GiveUp};
    kit::Prompts prompts;
    const std::string huge = m_job + "/VIDEO_TS/HUGE.DAT";
    const auto takeOut = [&] {
        kit::ResetBurner("A");
        fs::remove(huge);
    };
    prompts.Expect(L"INF_Burn_Fail", QMessageBox::Retry, takeOut)
        .Expect(L"INF_Burn_Fail", QMessageBox::Retry, takeOut)
        .Expect(L"INF_CancelBurn2_Caption", QMessageBox::Yes)
        .Expect(L"INF_DeleteBuf_Caption", QMessageBox::Yes);
    DVDprogDialog &dialog = Open(kit::DvdSource(), 0);
    int firstLevel = -1;
    QPointer<InsertDiscDialog> last;
    std::vector<Step> steps;
    for (size_t i = 0; i < std::size(answers); ++i) {
        steps.push_back({"the next insert-disc dialog",
                         [&] {
                             auto *top = kit::TopModal<InsertDiscDialog>();
                             return top && top != last;
                         },
                         [&, i] {
                             SCOPED_TRACE("insert-disc dialog " + std::to_string(i + 1));
                             InsertDiscDialog *insert = kit::TopModal<InsertDiscDialog>();
                             last = insert;
                             EXPECT_EQ(dialog.findChildren<InsertDiscDialog *>().size(), 1);
                             if (firstLevel < 0)
                                 firstLevel = kit::LoopLevel();
                             EXPECT_EQ(kit::LoopLevel(), firstLevel);
                             if (answers[i] == OkUnburnable) {
                                 kit::InsertBlankDisc("A");
                                 WriteFile(huge, "");
                                 fs::resize_file(huge, (4ull << 30) + (1u << 20)); // sparse
                             }
                             kit::Click(answers[i] == GiveUp ? CancelOf(insert) : Ok(insert));
                         }});
    }
    EXPECT_TRUE(kit::RunDialog(dialog, steps));
    EXPECT_TRUE(prompts.Done());
    EXPECT_TRUE(prompts.AllAskedBy(&dialog));
    EXPECT_FALSE(fs::exists(m_job));
}

// A job folder that cannot be burnt as it stands: it lost VIDEO_TS after the copy, or holds a file
// that genisoimage refuses to lay out (a name that is not UTF-8, a file over 4 GiB) or that the
// disc cannot hold under its name. No disc is
// written, and the job ends as a failed burn does: the failure box, at the first tick after the
// refused start.
TEST_F(BurnJob, JobFolderThatCannotBeBurntShowsTheFailureBox)
{
    const struct {
        const char *name;
        std::function<void(const std::string &videoTs)> spoil;
        bool laidOut;         // genisoimage is asked, and refuses
        const wchar_t *cause; // the line under the box's question begins with its text
    } cases[] = {
        {"VIDEO_TS gone", [](const std::string &videoTs) { fs::remove_all(videoTs); }, false,
         L"INF_BurnWhy_NoVideoTs"},
        {"a name that is not UTF-8",
         [](const std::string &videoTs) { WriteFile(videoTs + "/BAD\xff.VOB", "x"); }, true,
         L"INF_BurnWhy_Layout"},
        {"a file over 4 GiB",
         [](const std::string &videoTs) {
             WriteFile(videoTs + "/HUGE.DAT", "");
             fs::resize_file(videoTs + "/HUGE.DAT", (4ull << 30) + (1u << 20)); // sparse
         },
         true, L"INF_BurnWhy_Layout"},
        {"a name longer than the disc holds",
         [](const std::string &videoTs) {
             WriteFile(videoTs + "/" + std::string(110, 'n') + ".txt", "x");
         },
         true, L"INF_BurnWhy_NameTooLong"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kit::ResetBurner("A");
        fs::create_directories(m_job);
        LogLines log;
        const auto refused = [&log] {
            for (const std::string &line : log.lines())
                if (line.rfind("CreateTrackWithFolder:", 0) == 0)
                    return true;
            return false;
        };
        kit::Prompts prompts;
        int ticksAfterRefusal = 0;
        bool boxShown = false;
        prompts
            .Expect(L"INF_Burn_Fail", QMessageBox::Cancel,
                    [&] {
                        boxShown = true;
                        EXPECT_EQ(refused(), c.laidOut);
                        // No retry helps: the job folder stays as it is.
                        const QString cause = prompts.LastCause();
                        EXPECT_TRUE(cause.startsWith(kit::Text(c.cause))) << cause.toStdString();
                        if (c.cause == std::wstring(L"INF_BurnWhy_NameTooLong")) {
                            EXPECT_TRUE(cause.contains(QString(110, 'n') + ".txt"))
                                << "the file is named";
                        }
                        EXPECT_TRUE(cause.endsWith("\n" + kit::Text(L"INF_BurnNoRetry")))
                            << cause.toStdString();
                        EXPECT_LE(ticksAfterRefusal, 1) << "the failure waited for later ticks";
                    })
            .Expect(L"INF_CancelBurn2_Caption", QMessageBox::Yes)
            .Expect(L"INF_DeleteBuf_Caption", QMessageBox::Yes);
        DVDprogDialog &dialog = Open(kit::DvdSource(), 0);
        // Counted after the tick's own work: the tick that shows the box counts only afterwards.
        QTimer *tick = nullptr;
        for (QTimer *timer : dialog.findChildren<QTimer *>(Qt::FindDirectChildrenOnly))
            if (timer->interval() == 1000)
                tick = timer;
        ASSERT_NE(tick, nullptr);
        QObject::connect(tick, &QTimer::timeout, &dialog, [&] {
            if (!boxShown && refused())
                ++ticksAfterRefusal;
        });
        EXPECT_TRUE(kit::RunDialog(dialog,
                                   {{"the insert-disc dialog",
                                     [&] { return kit::TopModal<InsertDiscDialog>() != nullptr; },
                                     [&] {
                                         c.spoil(m_job + "/VIDEO_TS");
                                         kit::InsertBlankDisc("A");
                                         kit::Click(Ok(kit::TopModal<InsertDiscDialog>()));
                                     }}},
                                   60000));
        EXPECT_TRUE(prompts.Done());
        EXPECT_TRUE(prompts.AllAskedBy(&dialog));
        EXPECT_FALSE(fs::exists(m_job));
        EXPECT_TRUE(Blank("A")) << "something was written";
        Delete();
    }
}
