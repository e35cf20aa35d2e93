// The insert-disc dialog with the real burner list of Corvane over virtual burners: its texts,
// and the answers it sends to the window it was given.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "BurnerList.h"
#include "DialogTestKit.h"
#include "InsertDiscDialog.h"
#include "MessageEvent.h"
#include "TextHelpers.h"

namespace
{

// A window that notes the answers it receives and what the dialog looked like at that moment.
struct AnswerSpy {
    struct Answer {
        uint32_t message;
        uint32_t kind;
        bool hasIndx;
        bool hasWpam;
        int32_t index;
        bool dialogHidden;
    };
    QWidget window;
    WindowRef target = MEGetWindowTarget(&window);
    InsertDiscDialog *dialog = nullptr;
    std::vector<Answer> answers;

    AnswerSpy()
    {
        const EventTypeSpec types[] = {{MSG_INSERT_DISC_OK, kDREventKind},
                                       {MSG_INSERT_DISC_CANCEL, kDREventKind}};
        MEInstallEventHandler(target, &AnswerSpy::Handler, 2, types, this, nullptr);
    }
    static int32_t Handler(EventRef event, void *self)
    {
        auto *spy = static_cast<AnswerSpy *>(self);
        int32_t value = 0;
        const bool indx =
            MEGetEventParameter(event, kDRParamIndx, kDRTypeUINT, 4, &value) == ME_NO_ERR;
        int32_t unused = 0;
        const bool wpam =
            MEGetEventParameter(event, kDRParamWPAM, kDRTypeUINT, 4, &unused) == ME_NO_ERR;
        spy->answers.push_back({MEGetEventClass(event), MEGetEventKind(event), indx, wpam, value,
                                spy->dialog && !spy->dialog->isVisible()});
        return 1;
    }
};

QPushButton *Button(InsertDiscDialog &dialog, QDialogButtonBox::StandardButton which)
{
    return dialog.buttonBox->button(which);
}

} // namespace

TEST(InsertDiscDialog, ShowsItsTextsAndTheBurners)
{
    AnswerSpy spy;
    InsertDiscDialog dialog(nullptr, spy.target, 1, 700);
    EXPECT_EQ(dialog.windowTitle(), kit::Text(L"Title_InsertDisc"));
    EXPECT_EQ(dialog.labDevice->text(), kit::Text(L"LBL_InsertBlankDisc_Caption"));
    EXPECT_EQ(dialog.cboxChange->text(), kit::Text(L"LBL_ChangeDevice_Caption"));
    EXPECT_FALSE(dialog.cboxChange->isChecked());
    ASSERT_EQ(dialog.cboxDevice->count(), 2);
    EXPECT_EQ(dialog.cboxDevice->itemText(0), "A");
    EXPECT_EQ(dialog.cboxDevice->itemText(1), "B");
    EXPECT_EQ(dialog.cboxDevice->currentIndex(), 1);
    EXPECT_FALSE(dialog.cboxDevice->isEnabled());
    dialog.cboxChange->click();
    EXPECT_TRUE(dialog.cboxDevice->isEnabled());
    dialog.cboxChange->click();
    EXPECT_FALSE(dialog.cboxDevice->isEnabled());
    EXPECT_EQ(dialog.size(), QSize(380, 200));

    // The info picture sits left of the size text, scaled into 22 x 22 at 20, 95.
    QRectF bounds;
    const QImage info = dialog.GetImage(L"/images/info1.png", bounds);
    ASSERT_FALSE(info.isNull());
    EXPECT_EQ(bounds, QRectF(0, 0, info.width(), info.height()));
    const QImage shot = dialog.grab().toImage();
    const QImage expected = info.scaled(22, 22, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32);
    const QColor background = shot.pixelColor(5, 5);
    int differing = 0;
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 22; ++x)
            if (expected.pixelColor(x, y).alpha() > 200 &&
                shot.pixelColor(20 + x, 95 + y) != background)
                ++differing;
    EXPECT_GT(differing, 20) << "the picture is drawn in its place";
    QRectF none;
    EXPECT_TRUE(dialog.GetImage(L"/images/no-such-picture.png", none).isNull());
    EXPECT_EQ(none, QRectF(0, 0, 0, 0));
}

TEST(InsertDiscDialog, SizeTextNamesTheDiscItNeeds)
{
    const struct {
        int size;
        const wchar_t *key;
    } cases[] = {{0, L"LBL_DVDD5Src_Caption"},
                 {4478, L"LBL_DVDD5Src_Caption"},
                 {4479, L"LBL_DVDD9Src_Caption"},
                 {9000, L"LBL_DVDD9Src_Caption"}};
    AnswerSpy spy;
    for (const auto &c : cases) {
        InsertDiscDialog dialog(nullptr, spy.target, 0, c.size);
        // The job's files and the room of the disc's file systems, 4 MiB.
        EXPECT_EQ(dialog.labInfo->text(), LangFormat(c.key, {c.size}) + "\n" +
                                              LangFormat(L"LBL_DiscRoom_Caption", {c.size + 4}))
            << c.size;
        EXPECT_TRUE(dialog.labInfo->text().contains(QString::number(c.size))) << c.size;
    }
}

// Each way of closing the dialog, with what reaches the progress window.
TEST(InsertDiscDialog, AnswersWhileClosing)
{
    enum class Close { Ok, Cancel, Escape, CloseWindow };
    const struct {
        const char *name;
        int given;
        int pick; // -1: the list is left alone
        bool clearCheckAfterPick;
        Close close;
        bool answered;
        uint32_t message;
        int32_t index;
    } cases[] = {
        {"Ok untouched", 1, -1, false, Close::Ok, true, MSG_INSERT_DISC_OK, 1},
        {"Ok after picking another burner", 0, 1, false, Close::Ok, true, MSG_INSERT_DISC_OK, 1},
        {"picked, then the check box cleared", 0, 1, true, Close::Ok, true, MSG_INSERT_DISC_OK, 1},
        {"Ok with an index outside the list", 5, -1, false, Close::Ok, true, MSG_INSERT_DISC_OK, 5},
        {"Cancel", 0, -1, false, Close::Cancel, true, MSG_INSERT_DISC_CANCEL, 0},
        // Escape and the window's close button give up as Cancel does, so the job goes on.
        {"Escape", 0, -1, false, Close::Escape, true, MSG_INSERT_DISC_CANCEL, 0},
        {"close button", 1, -1, false, Close::CloseWindow, true, MSG_INSERT_DISC_CANCEL, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AnswerSpy spy;
        InsertDiscDialog dialog(nullptr, spy.target, c.given, 100);
        spy.dialog = &dialog;
        if (c.given >= dialog.cboxDevice->count()) {
            EXPECT_EQ(dialog.cboxDevice->currentIndex(), -1);
        }

        std::vector<kit::Step> steps;
        if (c.pick >= 0)
            steps.push_back({"picking a burner", [] { return true; },
                             [&] {
                                 dialog.cboxChange->click();
                                 dialog.cboxDevice->setFocus();
                                 // Down picks the next entry as the user does, emitting
                                 // activated().
                                 while (dialog.cboxDevice->currentIndex() < c.pick)
                                     QTest::keyClick(dialog.cboxDevice, Qt::Key_Down);
                                 if (c.clearCheckAfterPick) {
                                     dialog.cboxChange->click();
                                     EXPECT_FALSE(dialog.cboxDevice->isEnabled());
                                 }
                             }});
        steps.push_back({"closing", [] { return true; },
                         [&] {
                             if (c.close == Close::Ok)
                                 kit::Click(Button(dialog, QDialogButtonBox::Ok));
                             else if (c.close == Close::Cancel)
                                 kit::Click(Button(dialog, QDialogButtonBox::Cancel));
                             else
                                 kit::Cancel(dialog, nullptr,
                                             c.close == Close::Escape
                                                 ? kit::CancelWay::Escape
                                                 : kit::CancelWay::CloseWindow);
                         }});
        EXPECT_TRUE(kit::RunDialog(dialog, steps, 10000));

        if (!c.answered) {
            EXPECT_TRUE(spy.answers.empty());
            continue;
        }
        ASSERT_EQ(spy.answers.size(), 1u);
        const auto &a = spy.answers[0];
        EXPECT_EQ(a.message, c.message);
        EXPECT_EQ(a.kind, kDREventKind);
        EXPECT_FALSE(a.hasWpam);
        EXPECT_EQ(a.hasIndx, c.message == MSG_INSERT_DISC_OK);
        EXPECT_EQ(a.index, c.index);
        EXPECT_TRUE(a.dialogHidden) << "the answer goes out while the dialog closes";
    }
}

// A chosen burner keeps its place through one burner coming or going; of two burners of one name,
// the one that went cannot be told from the one that stayed, so neither stays chosen.
TEST(InsertDiscDialog, ChosenBurnerIsFollowedThroughOneChange)
{
    const struct {
        QStringList before;
        int index;
        QStringList after;
        int expected;
    } cases[] = {
        {{"A", "B"}, 1, {"A", "B", "C"}, 1},           // one came
        {{"A", "B", "C"}, 2, {"B", "C"}, 1},           // one before it went
        {{"A", "B", "C"}, 0, {"B", "C"}, -1},          // it went
        {{"X", "Y", "X"}, 2, {"Y", "X"}, -1},          // an X went: this one or the other
        {{"X", "Y", "X"}, 2, {"X", "Y", "X", "X"}, 2}, // another X came, at the end
        {{"X", "Y", "X"}, 1, {"Y", "X"}, 0},           // an X went, this one stays
        {{"A"}, -1, {"A", "B"}, -1},                   // none was chosen
        {{"A"}, 3, {"A", "B"}, -1},                    // an index outside the list
    };
    for (const auto &c : cases)
        EXPECT_EQ(FollowBurner(c.before, c.index, c.after), c.expected)
            << c.before.join(",").toStdString() << " @" << c.index << " -> "
            << c.after.join(",").toStdString();
}
