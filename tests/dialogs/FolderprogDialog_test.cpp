// The folder copy dialog over the real copy engine: progress, success, Open, Close, a failed
// copy, and cancelling with either answer.
#include <QAbstractButton>
#include <QPointer>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include <sys/mount.h>
#include <sys/stat.h>

#include "CopyHold.h"
#include "DialogTestKit.h"
#include "DvdFixture.h"
#include "FolderprogDialog.h"
#include "Language.h"
#include "OpenLatch.h"
#include "TextHelpers.h"

namespace fs = std::filesystem;
using kit::Step;

// A whole successful copy: the texts before the run, then Open twice, the finished texts, and
// Close through the Cancel button, which is captioned Close by then.
TEST(FolderprogDialog, CopiesShowsProgressOpensAndCloses)
{
    TempDir work;
    const std::string dst = work / "Copy";
    fs::create_directories(dst);
    kit::Prompts prompts;
    // Counted before, since the xdg-open log is shared by every test in the program.
    const int opensBefore = kit::XdgOpenRuns().size();

    // Captured from before the dialog is made so every progress line the copy prints ends up in
    // out.
    testing::internal::CaptureStdout();
    FolderprogDialog dialog(nullptr, Wide(kit::DvdSource()).c_str(), Wide(dst).c_str(),
                            kit::Engine());
    EXPECT_EQ(dialog.windowTitle(), kit::Text(L"Title_FolderProgress"));
    EXPECT_EQ(dialog.labStatus->text(), kit::Text(L"LBL_CopyDVD_Caption"));
    EXPECT_EQ(dialog.pbtnCancel->text(), kit::Text(L"BTN_Cancel_Caption"));
    EXPECT_TRUE(dialog.pbtnOpen->isHidden());

    // Each step waits for the previous action to show, and every click is queued through
    // kit::Click so the driver tick never blocks.
    const bool ran = kit::RunDialog(
        dialog, {{"the copy to succeed", [&] { return dialog.pbtnOpen->isVisible(); },
                  [&] {
                      EXPECT_EQ(dialog.pbarProgress->value(), 100);
                      EXPECT_EQ(dialog.pbtnCancel->text(), kit::Text(L"BTN_Close_Caption"));
                      EXPECT_EQ(dialog.pbtnOpen->text(), kit::Text(L"BTN_Open_Caption"));
                      kit::Click(dialog.pbtnOpen);
                  }},
                 {"the first Open to run xdg-open",
                  [&] { return kit::XdgOpenRuns().size() == opensBefore + 1; },
                  [&] { kit::Click(dialog.pbtnOpen); }},
                 {"the second Open, with the dialog still open",
                  [&] { return kit::XdgOpenRuns().size() == opensBefore + 2; },
                  [&] { EXPECT_TRUE(dialog.isVisible()); }},
                 {"the finished texts at a tick",
                  [&] { return dialog.labStatus->text() == kit::Text(L"LBL_Copy_Finish"); },
                  [&] {
                      EXPECT_EQ(dialog.windowTitle(), kit::Text(L"LBL_Copy_Finish"));
                      kit::Click(dialog.pbtnCancel);
                  }}});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(prompts.Shown().isEmpty()) << "Close asks nothing";

    std::string why;
    EXPECT_TRUE(TreesEqual(kit::DvdSource(), dst, &why)) << why;
    const QStringList opens = kit::XdgOpenRuns().mid(opensBefore);
    // Both runs got the destination as their single argument.
    EXPECT_EQ(opens, QStringList({QString::fromStdString(dst), QString::fromStdString(dst)}));

    // Each progress message printed its value on a line of its own, rising to 100.
    std::istringstream lines(out);
    std::vector<int> values;
    // Only lines made wholly of digits count as progress values; for 5, 40, 100 the checks pass,
    // while 40, 5 would fail is_sorted.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            values.push_back(std::stoi(line));
    ASSERT_FALSE(values.empty()) << out;
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(values.back(), 100);
}

// xdg-open may stay until the file manager it started is closed: Open returns at once and the
// dialog's event loop, which runs the steps, goes on while the folder is being opened.
TEST(FolderprogDialog, OpenReturnsAtOnceWhileTheFolderOpens)
{
    TempDir work;
    const std::string dst = work / "Copy";
    fs::create_directories(dst);
    kit::Prompts prompts;
    OpenLatch latch;
    FolderprogDialog dialog(nullptr, Wide(kit::DvdSource()).c_str(), Wide(dst).c_str(),
                            kit::Engine());
    // The opener is checked to be still running once it has started, which shows Open came back
    // before it ended.
    EXPECT_TRUE(kit::RunDialog(
        dialog, {{"the copy to succeed", [&] { return dialog.pbtnOpen->isVisible(); },
                  [&] { kit::Click(dialog.pbtnOpen); }},
                 {"the opener to start", [&] { return latch.Started(); },
                  [&] {
                      EXPECT_TRUE(latch.Running()) << "Open returned once the opener had ended";
                      // Expected as the argument count, 1, then the destination on the next line.
                      EXPECT_EQ(latch.Arguments(), "1\n" + QByteArray::fromStdString(dst));
                      latch.Release();
                  }},
                 {"the opener's end to be collected", [&] { return latch.Reaped(); },
                  [&] { kit::Click(dialog.pbtnCancel); }}}));
    EXPECT_TRUE(ChildProcesses(true).isEmpty());
}

// Every entry under root, relative to it.
std::set<std::string> Entries(const std::string &root)
{
    std::set<std::string> entries;
    // Relative paths make sets from two listings comparable; an empty folder gives an empty set.
    for (const auto &entry : fs::recursive_directory_iterator(root))
        entries.insert(fs::relative(entry.path(), root).string());
    return entries;
}

QString Line(const wchar_t *key, const std::string &path)
{
    // A reason line: the language text, one space, then the path.
    return kit::Text(key) + " " + QString::fromStdString(path);
}

// A failed copy names its cause under the notice's text, says that nothing of it was kept, and
// leaves the destination as it was before.
TEST(FolderprogDialog, FailedCopySaysWhyRemovesItsFilesAndCloses)
{
    const std::string dvd = kit::DvdSource();
    uint64_t dvdBytes = 0;
    for (const auto &entry : fs::recursive_directory_iterator(dvd))
        if (entry.is_regular_file())
            dvdBytes += entry.file_size();
    // Rounds up to whole MiB: 1 byte gives 1, and 1 MiB plus 1 byte gives 2.
    const int dvdMiB = int((dvdBytes + (1 << 20) - 1) >> 20);

    struct Case {
        const char *name;
        // Makes the source and the destination under work; returns the reason line.
        std::function<QString(const std::string &work, std::string &src, std::string &dst)> make;
    } const cases[] = {
        {"the source gone",
         [](const std::string &work, std::string &src, std::string &dst) {
             src = work + "/Gone";
             dst = work + "/Copy";
             fs::create_directories(dst);
             return Line(L"INF_CopySourceGone_Reason", src);
         }},
        {"a source file that cannot be read",
         [&dvd](const std::string &work, std::string &src, std::string &dst) {
             src = work + "/Dvd";
             dst = work + "/Copy";
             fs::create_directories(dst);
             fs::copy(dvd, src, fs::copy_options::recursive);
             // A FIFO named as a VOB in the copied source; the expected reason names it by its
             // canonical path.
             const std::string fifo = src + "/VIDEO_TS/VTS_03_1.VOB";
             EXPECT_EQ(mkfifo(fifo.c_str(), 0644), 0);
             return Line(L"INF_CopyRead_Reason",
                         fs::canonical(src).string() + "/VIDEO_TS/VTS_03_1.VOB");
         }},
        {"the destination full",
         [&dvd, dvdMiB](const std::string &work, std::string &src, std::string &dst) {
             src = dvd;
             dst = work + "/Small";
             fs::create_directories(dst);
             // Mounting may be refused on this machine; the empty reason then marks the case to be
             // left out.
             if (mount("tmpfs", dst.c_str(), "tmpfs", 0, "size=1m") != 0)
                 return QString();
             // Formatted with dvdMiB and 1, matching the tmpfs's size=1m.
             return LangFormat(L"INF_CopyFull_Reason", {dvdMiB, 1});
         }},
        {"a destination that cannot be written",
         [&dvd](const std::string &work, std::string &src, std::string &dst) {
             src = dvd;
             dst = work + "/Copy";
             // A folder of the user's where the copy puts a file.
             fs::create_directories(dst + "/VIDEO_TS/VIDEO_TS.IFO");
             return Line(L"INF_CopyWrite_Reason", dst + "/VIDEO_TS/VIDEO_TS.IFO");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        std::string src, dst;
        const QString reason = c.make(work.path(), src, dst);
        // A case that cannot be built is skipped with a note rather than failed.
        if (reason.isEmpty()) {
            std::printf("[   NOTE   ] left out, this machine cannot make it: %s\n", c.name);
            continue;
        }
        // Listed after make, so whatever the case put in dst itself is part of the state to keep.
        const std::set<std::string> before = Entries(dst);
        kit::Prompts prompts;
        // The notice is matched as three lines: the failure text, the reason, and the nothing-kept
        // text.
        prompts.ExpectText(kit::Text(L"INF_CopyToDst_Fail") + "\n" + reason + "\n" +
                               kit::Text(L"INF_CopyNothingKept_Caption"),
                           QMessageBox::Ok);
        {
            // The inner scope destroys the dialog before dst is listed again, so its cleanup has
            // run.
            FolderprogDialog dialog(nullptr, Wide(src).c_str(), Wide(dst).c_str(), kit::Engine());
            // No steps: the dialog must end by itself, once the notice is answered, within 30 s.
            EXPECT_TRUE(kit::RunDialog(dialog, {}, 30000));
            EXPECT_TRUE(prompts.Done());
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
            EXPECT_TRUE(dialog.pbtnOpen->isHidden());
        }
        EXPECT_EQ(Entries(dst), before) << "the copy left files behind";
        // Detaches the tmpfs; in the other cases dst is no mount point and the call just fails.
        umount2(dst.c_str(), MNT_DETACH);
    }
}

// A name from the disc is shown as it is, never read as markup.
TEST(FolderprogDialog, FailureNoticeShowsAFileNameAsPlainText)
{
    TempDir work;
    const std::string src = work / "Dvd";
    const std::string dst = work / "Copy";
    fs::create_directories(dst);
    fs::copy(kit::DvdSource(), src, fs::copy_options::recursive);
    const std::string odd = src + "/VIDEO_TS/<b>BOLD.VOB";
    // The copy fails on this FIFO and names it in the notice, markup characters included.
    ASSERT_EQ(mkfifo(odd.c_str(), 0644), 0);
    FolderprogDialog dialog(nullptr, Wide(src).c_str(), Wide(dst).c_str(), kit::Engine());
    QPointer<QMessageBox> box;
    EXPECT_TRUE(kit::RunDialog(
        dialog, {{"the notice", [&] { return (box = kit::TopModal<QMessageBox>()) != nullptr; },
                  [&] {
                      // PlainText keeps <b> as literal characters in the text.
                      EXPECT_EQ(box->textFormat(), Qt::PlainText);
                      EXPECT_TRUE(box->text().contains("<b>BOLD.VOB")) << box->text().toStdString();
                      EXPECT_TRUE(box->windowTitle().isEmpty());
                      box->button(QMessageBox::Ok)->click();
                  }}}));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// Return presses the form's off-area Ok: it does not end the running copy, which goes on to
// its end with no question.
TEST(FolderprogDialog, ReturnEndsNoRunningCopy)
{
    TempDir work;
    const std::string dst = work / "Copy";
    fs::create_directories(dst);
    kit::Prompts prompts;
    FolderprogDialog dialog(nullptr, Wide(kit::DvdSource()).c_str(), Wide(dst).c_str(),
                            kit::Engine());
    // The copy reports its end through the event loop, which has not run yet.
    dialog.show();
    // Sent before any event loop runs, so the copy cannot have ended yet; the dialog staying
    // visible shows Return was ignored.
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.pbtnOpen->isHidden()) << "still copying";
    EXPECT_TRUE(kit::RunDialog(
        dialog, {{"the copy to succeed", [&] { return dialog.pbtnOpen->isVisible(); },
                  [&] { kit::Click(dialog.pbtnCancel); }}}));
    EXPECT_TRUE(prompts.Shown().isEmpty());
    std::string why;
    EXPECT_TRUE(TreesEqual(kit::DvdSource(), dst, &why)) << why;
}

// Cancel, Escape and the window's close button all pause the copy while they ask; No lets it
// finish, Yes stops it and closes.
struct CancelCase {
    const char *name;
    kit::CancelWay way;
    QMessageBox::StandardButton answer;
};

// Lets gtest print a case by its name.
void PrintTo(const CancelCase &c, std::ostream *os)
{
    *os << c.name;
}

class FolderprogCancel : public testing::TestWithParam<CancelCase>
{
};

TEST_P(FolderprogCancel, PausesWhileAskingThenFollowsTheAnswer)
{
    const QMessageBox::StandardButton answer = GetParam().answer;
    TempDir work;
    const std::string src = kit::LargeDvdSource();
    const std::string dst = work / "Copy";
    fs::create_directories(dst);

    // Set up before the dialog so the copy stops 16 MiB in, inside the large VOB.
    CopyHold hold(kit::kLargeCopyHeldAt);
    FolderprogDialog dialog(nullptr, Wide(src).c_str(), Wide(dst).c_str(), kit::Engine());
    kit::Prompts prompts;
    bool pausedWhileAsked = false;
    // Runs while the question is up: the copy, let on by one block, must stop on a pause and not
    // the hold, with the bar still under 100.
    prompts.Expect(L"INF_CancelCopy_Caption", answer, [&] {
        pausedWhileAsked = kit::CopyPausedWhenLetOn() && dialog.pbarProgress->value() < 100;
    });
    // Only Yes leads to the cancelled notice, which is answered Ok.
    if (answer == QMessageBox::Yes)
        prompts.ExpectText(kit::Text(L"INF_CopyCancelled_Caption") + "\n" +
                               kit::Text(L"INF_CopyNothingKept_Caption"),
                           QMessageBox::Ok);

    // Cancels the chosen way only once the engine reports the held state.
    std::vector<Step> steps = {{"the copy to be held",
                                [] { return MQTestWaitStill(0) == MQ_TEST_HELD; },
                                [&] { kit::Cancel(dialog, dialog.pbtnCancel, GetParam().way); }}};
    // With No the hold was released in before, so the copy runs to its end and Close then ends the
    // dialog.
    if (answer == QMessageBox::No)
        steps.push_back({"the resumed copy to succeed",
                         [&] { return dialog.pbtnOpen->isVisible(); },
                         [&] { kit::Click(dialog.pbtnCancel); }});
    EXPECT_TRUE(kit::RunDialog(dialog, steps));
    EXPECT_TRUE(prompts.Done());
    EXPECT_TRUE(pausedWhileAsked);

    std::string why;
    if (answer == QMessageBox::No) {
        EXPECT_TRUE(TreesEqual(src, dst, &why)) << why;
        return;
    }
    // After Yes, nothing copied stays and the engine is idle.
    EXPECT_TRUE(fs::is_empty(dst)) << "the cancelled copy left files behind";
    EXPECT_EQ(MQTestWaitStill(0), MQ_TEST_IDLE) << "the copy goes on after the dialog closed";
}

// The button and Escape are each run with both answers, the close button only with Yes; each
// instance is named by its case name.
INSTANTIATE_TEST_SUITE_P(
    Ways, FolderprogCancel,
    testing::Values(CancelCase{"ButtonNo", kit::CancelWay::Button, QMessageBox::No},
                    CancelCase{"ButtonYes", kit::CancelWay::Button, QMessageBox::Yes},
                    CancelCase{"EscapeNo", kit::CancelWay::Escape, QMessageBox::No},
                    CancelCase{"EscapeYes", kit::CancelWay::Escape, QMessageBox::Yes},
                    CancelCase{"CloseWindowYes", kit::CancelWay::CloseWindow, QMessageBox::Yes}),
    [](const auto &info) { return std::string(info.param.name); });

// The real cancel question (no answerer) is the dialog's own box: its child, placed on it, with
// the question's text, icon and buttons.
TEST(FolderprogDialog, CancelQuestionBelongsToTheDialog)
{
    TempDir work;
    const std::string dst = work / "Copy";
    fs::create_directories(dst);
    // No Prompts here, so the dialog shows the real message box.
    CopyHold hold(kit::kLargeCopyHeldAt);
    FolderprogDialog dialog(nullptr, Wide(kit::LargeDvdSource()).c_str(), Wide(dst).c_str(),
                            kit::Engine());
    QPointer<QMessageBox> box;
    EXPECT_TRUE(kit::RunDialog(
        dialog, {{"the copy to be held", [] { return MQTestWaitStill(0) == MQ_TEST_HELD; },
                  [&] { kit::Click(dialog.pbtnCancel); }},
                 {"the question", [&] { return (box = kit::TopModal<QMessageBox>()) != nullptr; },
                  [&] {
                      EXPECT_EQ(box->parentWidget(), &dialog);
                      EXPECT_EQ(box->text(), kit::Text(L"INF_CancelCopy_Caption"));
                      EXPECT_EQ(box->icon(), QMessageBox::Information);
                      EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
                      EXPECT_TRUE(box->windowTitle().isEmpty());
                      // Clicks Yes on the real box; the next step waits for another box to come on
                      // top.
                      box->button(QMessageBox::Yes)->click();
                  }},
                 {"the notice that the copy is gone",
                  [&] {
                      QMessageBox *notice = kit::TopModal<QMessageBox>();
                      // Compared with box so the question still on top does not pass for the
                      // notice.
                      return notice != nullptr && notice != box.data();
                  },
                  [&] {
                      QMessageBox *notice = kit::TopModal<QMessageBox>();
                      // box is null by now, so the question was deleted once it was answered.
                      EXPECT_TRUE(box.isNull()) << "the box lives only while it asks";
                      EXPECT_EQ(notice->parentWidget(), &dialog);
                      EXPECT_TRUE(
                          notice->text().startsWith(kit::Text(L"INF_CopyCancelled_Caption")));
                      notice->button(QMessageBox::Ok)->click();
                  }}}));
    // A cancelled copy leaves the dialog rejected.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}
