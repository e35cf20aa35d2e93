// The shipped texts: every key the windows show has a text in every language, each format takes
// exactly the integer values its window passes, and each text fits the widget it is shown in. The
// widgets are the forms' own (app/*.ui, built as the program builds them), so their widths, fonts
// and neighbours are the forms' and a changed form is checked as it stands.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QString>

#include "Language.h"
#include "ShippedLanguages.h"
#include "Wide.h"
#include "ui_AboutForm.h"
#include "ui_DVDprogDialog.h"
#include "ui_FolderprogDialog.h"
#include "ui_InsertDiscDialog.h"
#include "ui_MainWindow.h"
#include "ui_SettingDialog.h"

namespace
{

// The clear pixels a text keeps from the border of the picture it is painted on, on either side.
const int kPictureClearance = 2;

// The picture each image button is painted from, under "images/": the text is painted over it,
// centred and without margins, so the picture's inner space, not the button's width, is what
// the text has.
const std::map<std::string, const char *> kPictures = {
    {"DVDprogDialog.pbtnCancel", "button.png"},
    {"FolderprogDialog.pbtnCancel", "button.png"},
    {"FolderprogDialog.pbtnOpen", "button.png"},
    {"MainWindow.pbtnHelp", "help.png"},
};

struct KeyUse {
    const wchar_t *key;
    int conversions;  // integer conversions the window fills in
    long long sample; // the largest value the window plausibly fills in
    // Every widget that shows it, as "FORM.WIDGET" (app/FORM.ui, the widget's name); none for a
    // window title, a menu entry or a message box, which have no fixed width.
    std::vector<const char *> places;
};

const KeyUse kKeys[] = {
    {L"BTN_Cancel_Caption", 0, 0, {"DVDprogDialog.pbtnCancel", "FolderprogDialog.pbtnCancel"}},
    {L"BTN_Close_Caption", 0, 0, {"DVDprogDialog.pbtnCancel", "FolderprogDialog.pbtnCancel"}},
    {L"BTN_Help_Caption", 0, 0, {"MainWindow.pbtnHelp"}},
    {L"BTN_Open_Caption", 0, 0, {"FolderprogDialog.pbtnOpen"}},
    {L"GB_Buffer_Caption", 0, 0, {"SettingDialog.gboxBuffer"}},
    {L"GB_LAN_Caption", 0, 0, {"SettingDialog.gboxLan"}},
    {L"INF_BufferLittle_Caption", 0, 0, {"MainWindow.labSettingInfo"}},
    {L"INF_BufferKept_Caption", 0, 0, {}},
    {L"INF_BurnNoRetry", 0, 0, {}},
    {L"INF_BurnWhy_Aborted", 0, 0, {}},
    {L"INF_BurnWhy_Drive", 0, 0, {}},
    {L"INF_BurnWhy_Gone", 0, 0, {}},
    {L"INF_BurnWhy_ImageEnded", 0, 0, {}},
    {L"INF_BurnWhy_Layout", 0, 0, {}},
    {L"INF_BurnWhy_NameTaken", 0, 0, {}},
    {L"INF_BurnWhy_NameTooLong", 0, 0, {}},
    {L"INF_BurnWhy_NoDisc", 0, 0, {}},
    {L"INF_BurnWhy_NoVideoTs", 0, 0, {}},
    {L"INF_BurnWhy_Other", 0, 0, {}},
    {L"INF_BurnWhy_TooDeep", 0, 0, {}},
    {L"INF_BurnWhy_TooSmall", 2, 8144, {}},
    {L"INF_BurnWhy_Unreadable", 0, 0, {}},
    {L"INF_Burn_Fail", 0, 0, {}},
    {L"INF_CancelBurn1_Caption", 0, 0, {}},
    {L"INF_CancelBurn2_Caption", 0, 0, {}},
    {L"INF_CancelCopy_Caption", 0, 0, {}},
    {L"INF_CopyCancelled_Caption", 0, 0, {}},
    {L"INF_CopyFull_Reason", 2, 0, {}},
    {L"INF_CopyNothingKept_Caption", 0, 0, {}},
    {L"INF_CopyPartKept_Caption", 0, 0, {}},
    {L"INF_CopyRead_Reason", 0, 0, {}},       // a path follows it
    {L"INF_CopySourceGone_Reason", 0, 0, {}}, // a path follows it
    {L"INF_CopyWrite_Reason", 0, 0, {}},      // a path follows it
    {L"INF_CopyToBuffer_Fail", 0, 0, {}},
    {L"INF_CopyToDst_Fail", 0, 0, {}},
    {L"INF_DeleteBuf_Caption", 0, 0, {}},
    {L"INF_DstInSource_Caption", 0, 0, {}},
    {L"INF_DstInUse_Caption", 0, 0, {}},
    {L"INF_Input_ERROR", 0, 0, {}},
    {L"INF_OpenDlg_Caption", 0, 0, {}},
    {L"INF_Output_ERROR", 0, 0, {}},
    {L"INF_ReplaceCopy_Caption", 0, 0, {}},
    {L"LBL_BurnerInUse_Caption", 0, 0, {"DVDprogDialog.labStatus"}},
    {L"LBL_ChangeDevice_Caption", 0, 0, {"InsertDiscDialog.cboxChange"}},
    {L"LBL_ChooseBurner_Caption", 0, 0, {"InsertDiscDialog.cboxDevice"}},
    {L"LBL_Company_Caption", 0, 0, {"AboutForm.labRight"}},
    {L"LBL_CopyDVD_Caption", 0, 0, {"DVDprogDialog.labStatus", "FolderprogDialog.labStatus"}},
    {L"LBL_Copy_Finish", 0, 0, {"DVDprogDialog.labStatus", "FolderprogDialog.labStatus"}},
    {L"LBL_Corvane_Caption", 0, 0, {"DVDprogDialog.labStatus"}},
    {L"LBL_DVDD5Dst_Caption", 1, 4812, {"MainWindow.labDstInfo"}},
    {L"LBL_DVDD5Src_Caption", 1, 4812, {"MainWindow.labSrcInfo", "InsertDiscDialog.labInfo"}},
    {L"LBL_DVDD9Dst_Caption", 1, 8704, {"MainWindow.labDstInfo"}},
    {L"LBL_DVDD9Src_Caption", 1, 8704, {"MainWindow.labSrcInfo", "InsertDiscDialog.labInfo"}},
    {L"LBL_DVDFloder_Caption", 1, 8704, {"MainWindow.labSrcInfo"}},
    {L"LBL_DVDLarge_Caption", 1, 99999, {"MainWindow.labSrcInfo", "MainWindow.labDstInfo"}},
    {L"LBL_DiscRoom_Caption", 1, 8148, {"InsertDiscDialog.labInfo"}},
    {L"LBL_DeleteBuf_Caption", 0, 0, {"DVDprogDialog.cboxBuf"}},
    {L"LBL_Dst_Caption", 0, 0, {"MainWindow.labDstCap"}},
    {L"LBL_FreeSpace_Caption", 1, 0, {}}, // joined after LBL_SpaceNeed_Caption, below
    {L"LBL_Homepage_Caption", 0, 0, {"AboutForm.labHomeText"}},
    {L"LBL_Info1_Caption", 1, 8704, {"SettingDialog.labInfo_1"}},
    {L"LBL_Info2_Caption", 1, 999999, {"SettingDialog.labInfo_2"}},
    {L"LBL_InsertBlankDisc_Caption", 0, 0, {"InsertDiscDialog.labDevice"}},
    {L"LBL_NOBurnDevice_Caption", 0, 0, {"MainWindow.labDstInfo"}},
    {L"LBL_SelectDst_Caption", 0, 0, {"MainWindow.cmbDst"}},
    {L"LBL_SelectSrc_Caption", 0, 0, {"MainWindow.cmbSrc"}},
    {L"LBL_SpaceNeed_Caption", 1, 8704, {"MainWindow.labDstInfo"}},
    {L"LBL_SrcInitial_Caption", 0, 0, {"MainWindow.labSrcInfo"}},
    {L"LBL_Src_Caption", 0, 0, {"MainWindow.labSrcCap"}},
    {L"LBL_StopBurn_Caption", 0, 0, {"DVDprogDialog.labStatus"}},
    {L"LBL_Support_Caption", 0, 0, {"AboutForm.labSupportText"}},
    {L"LBL_Vertify_Caption", 0, 0, {"DVDprogDialog.labStatus"}},
    {L"MNU_Survey_Caption", 0, 0, {}},
    {L"Product_FullName", 0, 0, {}}, // with the version, below
    {L"Product_Name", 0, 0, {}},
    {L"Qt_Locale", 0, 0, {}},          // not shown: names Qt's translations
    {L"TIP_Buffer_Caption", 0, 0, {}}, // a tool tip, wrapped by Qt
    {L"Title_About", 0, 0, {}},
    {L"Title_DVDProgress", 0, 0, {}},
    {L"Title_FolderProgress", 0, 0, {}},
    {L"Title_InsertDisc", 0, 0, {}},
    {L"Title_Setting", 0, 0, {}},
};

// The forms, each built on its top widget as the program's windows build them.
template <class Form, class Top> std::unique_ptr<QWidget> Built()
{
    auto top = std::make_unique<Top>();
    Form().setupUi(top.get());
    return top;
}

const std::map<std::string, std::function<std::unique_ptr<QWidget>()>> kForms = {
    {"AboutForm", Built<Ui::AboutForm, QDialog>},
    {"DVDprogDialog", Built<Ui::DVDprogDialog, QDialog>},
    {"FolderprogDialog", Built<Ui::FolderprogDialog, QDialog>},
    {"InsertDiscDialog", Built<Ui::InsertDiscDialog, QDialog>},
    {"MainWindow", Built<Ui::MainWindow, QMainWindow>},
    {"SettingDialog", Built<Ui::SettingDialog, QDialog>},
};

// Counts the "%d" conversions of a format, the only one that the windows fill in; any other use of
// '%' but "%%" counts as -1000, so that a stray conversion never passes.
int IntegerConversions(const std::wstring &format)
{
    static const std::wregex conversion(L"^%d");
    int count = 0;
    for (size_t pos = format.find(L'%'); pos != std::wstring::npos; pos = format.find(L'%', pos)) {
        if (format.compare(pos, 2, L"%%") == 0) {
            pos += 2;
            continue;
        }
        std::wsmatch match;
        const std::wstring rest = format.substr(pos);
        if (!std::regex_search(rest, match, conversion))
            return -1000;
        ++count;
        pos += static_cast<size_t>(match.length(0));
    }
    return count;
}

QString Filled(const wchar_t *format, long long value)
{
    QString text = QString::fromWCharArray(format);
    return text.replace(QStringLiteral("%d"), QString::number(value));
}

// The width inside a button picture's border, along its middle row: from the first pixel after
// the left outline to the last before the right one. The outline is whatever differs from the
// face in the middle of that row (a rounded corner's anti-aliasing included). 0 when the picture
// cannot be read.
int InnerWidth(const char *picture)
{
    const QImage image(ShippedAppDir() + "/images/" + picture);
    if (image.isNull())
        return 0;
    const int y = image.height() / 2;
    const QRgb face = image.pixel(image.width() / 2, y);
    auto isFace = [&](int x) {
        const QRgb pixel = image.pixel(x, y);
        return qAbs(qRed(pixel) - qRed(face)) <= 8 && qAbs(qGreen(pixel) - qGreen(face)) <= 8 &&
               qAbs(qBlue(pixel) - qBlue(face)) <= 8 && qAbs(qAlpha(pixel) - qAlpha(face)) <= 8;
    };
    int left = 0;
    while (left < image.width() && !isFace(left))
        ++left;
    int right = image.width() - 1;
    while (right > left && !isFace(right))
        --right;
    return right - left + 1;
}

// The width a widget has for its text: its own, or less where a sibling placed across the
// widget's middle row (where a one-line text runs) begins inside it.
int Room(const QWidget &widget)
{
    const QRect own = widget.geometry();
    int room = own.width();
    for (const QWidget *other :
         widget.parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const QRect there = other->geometry();
        if (other != &widget && there.left() > own.left() && there.left() < own.left() + room &&
            there.top() <= own.center().y() && there.bottom() >= own.center().y())
            room = there.left() - own.left();
    }
    return room;
}

using Forms = std::map<std::string, std::unique_ptr<QWidget>>;

// Checks that text fits the widget at place ("FORM.WIDGET"), measured on that widget with its own
// font and style.
void ExpectFits(const Forms &forms, const std::string &place, const QString &text)
{
    SCOPED_TRACE(place);
    const size_t dot = place.find('.');
    const auto form = forms.find(place.substr(0, dot));
    ASSERT_TRUE(dot != std::string::npos && form != forms.end()) << "no such form";
    QWidget *widget =
        form->second->findChild<QWidget *>(QString::fromStdString(place.substr(dot + 1)));
    ASSERT_NE(widget, nullptr) << "no such widget";
    if (const auto picture = kPictures.find(place); picture != kPictures.end()) {
        const int inner = InnerWidth(picture->second);
        ASSERT_GT(inner, 0) << picture->second;
        EXPECT_LE(QFontMetrics(widget->font()).horizontalAdvance(text) + 2 * kPictureClearance,
                  inner)
            << text.toStdString() << " runs over the border of " << picture->second;
        return;
    }
    int needed = 0;
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        label->setText(text);
        needed = label->sizeHint().width();
    } else if (auto *check = qobject_cast<QCheckBox *>(widget)) {
        check->setText(text);
        needed = check->sizeHint().width();
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        combo->clear();
        combo->addItem(text);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        needed = combo->sizeHint().width();
    } else if (auto *group = qobject_cast<QGroupBox *>(widget)) {
        group->setTitle(text);
        needed = group->minimumSizeHint().width(); // the title's need; sizeHint is the layout's
    } else {
        FAIL() << "no measure for a " << widget->metaObject()->className();
    }
    EXPECT_GT(needed, 0);
    EXPECT_LE(needed, Room(*widget)) << text.toStdString() << " is too wide";
}

class ShippedTextsTest : public ::testing::TestWithParam<std::wstring>
{
  protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "texts_test";
        static char *argv[] = {name, nullptr};
        s_app = new QApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        delete s_app;
        s_app = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(MLInit(Wide(ShippedAppDir()).c_str()), int(ShippedLanguageNames().size()));
        ASSERT_EQ(MLLoadLanguageResByName(GetParam().c_str()), 1);
    }
    void TearDown() override { MLClose(); }

    static QApplication *s_app;
};

QApplication *ShippedTextsTest::s_app = nullptr;

TEST_P(ShippedTextsTest, EveryKeyHasATextWithTheConversionsItsWindowPasses)
{
    for (const KeyUse &use : kKeys) {
        const wchar_t *text = MLGetText(use.key);
        EXPECT_NE(text, use.key) << "no text for "
                                 << QString::fromWCharArray(use.key).toStdString();
        EXPECT_GT(wcslen(text), 0u);
        EXPECT_EQ(IntegerConversions(text), use.conversions)
            << QString::fromWCharArray(use.key).toStdString() << ": "
            << QString::fromWCharArray(text).toStdString();
    }
    // The joined destination text of a folder job takes the size, then the free space.
    const std::wstring joined = std::wstring(MLGetText(L"LBL_SpaceNeed_Caption")) + L"; " +
                                MLGetText(L"LBL_FreeSpace_Caption");
    EXPECT_EQ(IntegerConversions(joined), 2);
}

TEST_P(ShippedTextsTest, TextsFitTheirWidgets)
{
    Forms forms;
    for (const auto &[name, build] : kForms)
        forms[name] = build();
    for (const KeyUse &use : kKeys) {
        SCOPED_TRACE(QString::fromWCharArray(use.key).toStdString());
        const QString text = Filled(MLGetText(use.key), use.sample);
        for (const char *place : use.places)
            ExpectFits(forms, place, text);
    }
    // A folder destination's line: the size, then the free space.
    const QString joined = Filled(MLGetText(L"LBL_SpaceNeed_Caption"), 8704) +
                           QStringLiteral("; ") +
                           Filled(MLGetText(L"LBL_FreeSpace_Caption"), 999999);
    ExpectFits(forms, "MainWindow.labDstInfo", joined);
    // The about window's product line: the full name, a space and a version.
    const QString product = QString::fromWCharArray(MLGetText(L"Product_FullName")) +
                            QStringLiteral(" ") + QStringLiteral(DUPLICATOR_VERSION);
    ExpectFits(forms, "AboutForm.labProductName", product);
}

TEST_P(ShippedTextsTest, ProductNameIsDuplicator)
{
    EXPECT_STREQ(MLGetText(L"Product_Name"), L"Duplicator");
    EXPECT_NE(std::wstring(MLGetText(L"Product_FullName")).find(L"Duplicator"), std::wstring::npos);
}

INSTANTIATE_TEST_SUITE_P(Languages, ShippedTextsTest, ::testing::ValuesIn(ShippedLanguageNames()),
                         [](const ::testing::TestParamInfo<std::wstring> &info) {
                             return TestNameOf(info.param);
                         });

} // namespace
