// The shipped texts: every key the windows show has a text in every language, each format takes
// exactly the integer values its window passes, and each text fits the fixed widget it is shown in.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <QFont>
#include <QFontMetrics>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QString>

#include "Language.h"

namespace
{

// Where a text is shown: the kind of widget decides what the widget adds around the text.
enum class Shown {
    Wrapped, // a message box, a title or a tool tip: no fixed width
    Label,
    CheckBox, // the indicator and its spacing come first
    ComboBox, // the arrow takes room on the right
    GroupBox, // the title sits inside the frame
    Picture,  // an image button: the text is painted over the picture, centred, without margins
};

// The clear pixels a text keeps from the border of the picture it is painted on, on either side.
const int kPictureClearance = 2;

struct KeyUse {
    const wchar_t *key;
    int conversions; // integer conversions the window fills in
    Shown shown;
    int width;                     // the form width of the narrowest widget that shows it
    int pointSize;                 // the widget's Verdana size
    long long sample;              // the largest value the window plausibly fills in
    const char *picture = nullptr; // Picture: the button's picture under "images/"; its inner
                                   // space, not the form width, is what the text has
};

const KeyUse kKeys[] = {
    {L"BTN_Cancel_Caption", 0, Shown::Picture, 0, 11, 0, "button.png"},
    {L"BTN_Close_Caption", 0, Shown::Picture, 0, 11, 0, "button.png"},
    {L"BTN_Help_Caption", 0, Shown::Picture, 0, 11, 0, "help.png"},
    {L"BTN_Open_Caption", 0, Shown::Picture, 0, 11, 0, "button.png"},
    {L"GB_Buffer_Caption", 0, Shown::GroupBox, 340, 12, 0},
    {L"GB_LAN_Caption", 0, Shown::GroupBox, 340, 12, 0},
    {L"INF_BufferLittle_Caption", 0, Shown::Label, 210, 11, 0},
    {L"INF_BufferKept_Caption", 0, Shown::Wrapped, 0, 0, 0},
    {L"INF_Burn_Fail", 0, Shown::Wrapped, 0, 0, 0},
    {L"INF_CancelBurn1_Caption", 0, Shown::Wrapped, 0, 0, 0},
    {L"INF_CancelBurn2_Caption", 0, Shown::Wrapped, 0, 0, 0},
    {L"INF_CancelCopy_Caption", 0, Shown::Wrapped, 0, 0, 0},
    {L"INF_CopyToBuffer_Fail", 0, Shown::Wrapped, 0, 0, 0},
    {L"INF_CopyToDst_Fail", 0, Shown::Wrapped, 0, 0, 0},
    {L"INF_DeleteBuf_Caption", 0, Shown::Wrapped, 0, 0, 0},
    {L"INF_Input_ERROR", 0, Shown::Wrapped, 0, 0, 0},
    {L"INF_OpenDlg_Caption", 0, Shown::Wrapped, 0, 0, 0},
    {L"INF_Output_ERROR", 0, Shown::Wrapped, 0, 0, 0},
    {L"LBL_ChangeDevice_Caption", 0, Shown::CheckBox, 141, 11, 0},
    {L"LBL_Company_Caption", 0, Shown::Label, 411, 9, 0},
    {L"LBL_CopyDVD_Caption", 0, Shown::Label, 271, 11, 0},
    {L"LBL_Copy_Finish", 0, Shown::Label, 271, 11, 0},
    {L"LBL_Corvane_Caption", 0, Shown::Label, 340, 11, 0},
    {L"LBL_DVDD5Dst_Caption", 1, Shown::Label, 295, 11, 4812},
    {L"LBL_DVDD5Src_Caption", 1, Shown::Label, 295, 11, 4812},
    {L"LBL_DVDD9Dst_Caption", 1, Shown::Label, 295, 11, 8704},
    {L"LBL_DVDD9Src_Caption", 1, Shown::Label, 295, 11, 8704},
    {L"LBL_DVDFloder_Caption", 1, Shown::Label, 295, 11, 8704},
    {L"LBL_DVDLarge_Caption", 1, Shown::Label, 295, 11, 99999},
    {L"LBL_DeleteBuf_Caption", 0, Shown::CheckBox, 191, 11, 0},
    {L"LBL_Dst_Caption", 0, Shown::Label, 191, 11, 0},
    {L"LBL_FreeSpace_Caption", 1, Shown::Wrapped, 0, 0, 0}, // joined after LBL_SpaceNeed_Caption
    {L"LBL_Homepage_Caption", 0, Shown::Label, 70, 11, 0},  // the link begins 70 pixels on
    {L"LBL_Info1_Caption", 1, Shown::Label, 231, 11, 8704},
    {L"LBL_Info2_Caption", 1, Shown::Label, 231, 11, 999999},
    {L"LBL_InsertBlankDisc_Caption", 0, Shown::Label, 341, 11, 0},
    {L"LBL_NOBurnDevice_Caption", 0, Shown::Label, 295, 11, 0},
    {L"LBL_SelectDst_Caption", 0, Shown::ComboBox, 331, 11, 0},
    {L"LBL_SelectSrc_Caption", 0, Shown::ComboBox, 331, 11, 0},
    {L"LBL_SpaceNeed_Caption", 1, Shown::Label, 295, 11, 8704},
    {L"LBL_SrcInitial_Caption", 0, Shown::Label, 295, 11, 0},
    {L"LBL_Src_Caption", 0, Shown::Label, 191, 11, 0},
    {L"LBL_StopBurn_Caption", 0, Shown::Label, 340, 11, 0},
    {L"LBL_Support_Caption", 0, Shown::Label, 70, 11, 0},
    {L"LBL_Vertify_Caption", 0, Shown::Label, 340, 11, 0},
    {L"MNU_Survey_Caption", 0, Shown::Wrapped, 0, 0, 0},
    {L"Product_FullName", 0, Shown::Wrapped, 0, 0, 0}, // with the version, below
    {L"Product_Name", 0, Shown::Wrapped, 0, 0, 0},
    {L"Qt_Locale", 0, Shown::Wrapped, 0, 0, 0},          // not shown: names Qt's translations
    {L"TIP_Buffer_Caption", 0, Shown::Wrapped, 0, 0, 0}, // a tool tip, wrapped by Qt
    {L"Title_About", 0, Shown::Wrapped, 0, 0, 0},
    {L"Title_DVDProgress", 0, Shown::Wrapped, 0, 0, 0},
    {L"Title_FolderProgress", 0, Shown::Wrapped, 0, 0, 0},
    {L"Title_InsertDisc", 0, Shown::Wrapped, 0, 0, 0},
    {L"Title_Setting", 0, Shown::Wrapped, 0, 0, 0},
};

// Counts the integer conversions of a format; any other use of '%' but "%%" counts as -1000, so
// that a stray conversion never passes.
int IntegerConversions(const std::wstring &format)
{
    static const std::wregex conversion(L"^%[-+ #0]*[0-9]*(\\.[0-9]*)?(hh|h|ll|l|j|z|t)?[diouxX]");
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
    const QImage image(QString::fromLocal8Bit(qgetenv("DUPLICATOR_BIN_DIR")) + "/images/" +
                       picture);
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

// The width the text needs in its kind of widget, measured with the real widget and style.
int NeededWidth(Shown shown, const QString &text, int pointSize, bool bold = false)
{
    QFont font(QStringLiteral("Verdana"), pointSize);
    font.setBold(bold);
    std::unique_ptr<QWidget> widget;
    switch (shown) {
    case Shown::Wrapped:
        return 0;
    case Shown::Label:
        widget = std::make_unique<QLabel>(text);
        break;
    case Shown::CheckBox:
        widget = std::make_unique<QCheckBox>(text);
        break;
    case Shown::ComboBox: {
        auto combo = std::make_unique<QComboBox>();
        combo->addItem(text);
        widget = std::move(combo);
        break;
    }
    case Shown::GroupBox:
        widget = std::make_unique<QGroupBox>(text);
        break;
    case Shown::Picture:
        return QFontMetrics(font).horizontalAdvance(text);
    }
    widget->setFont(font);
    return widget->sizeHint().width();
}

class ShippedTextsTest : public ::testing::TestWithParam<const wchar_t *>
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
        ASSERT_EQ(MLInit(nullptr), 2);
        ASSERT_EQ(MLLoadLanguageResByName(GetParam()), 1);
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
    for (const KeyUse &use : kKeys) {
        const QString text = Filled(MLGetText(use.key), use.sample);
        if (use.shown == Shown::Picture) {
            const int inner = InnerWidth(use.picture);
            ASSERT_GT(inner, 0) << use.picture;
            EXPECT_LE(NeededWidth(use.shown, text, use.pointSize) + 2 * kPictureClearance, inner)
                << text.toStdString() << " runs over the border of " << use.picture;
            continue;
        }
        EXPECT_LE(NeededWidth(use.shown, text, use.pointSize), use.width)
            << text.toStdString() << " is too wide";
    }
    const QString joined = Filled(MLGetText(L"LBL_SpaceNeed_Caption"), 8704) +
                           QStringLiteral("; ") +
                           Filled(MLGetText(L"LBL_FreeSpace_Caption"), 999999);
    EXPECT_LE(NeededWidth(Shown::Label, joined, 11), 295) << joined.toStdString() << " is too wide";
    // The about window's product line: the full name, a space and a version.
    const QString product = QString::fromWCharArray(MLGetText(L"Product_FullName")) +
                            QStringLiteral(" ") + QStringLiteral(DUPLICATOR_VERSION);
    EXPECT_LE(NeededWidth(Shown::Label, product, 14, true), 411)
        << product.toStdString() << " is too wide";
}

TEST_P(ShippedTextsTest, ProductNameIsDuplicator)
{
    EXPECT_STREQ(MLGetText(L"Product_Name"), L"Duplicator");
    EXPECT_NE(std::wstring(MLGetText(L"Product_FullName")).find(L"Duplicator"), std::wstring::npos);
}

INSTANTIATE_TEST_SUITE_P(Languages, ShippedTextsTest, ::testing::Values(L"English", L"Deutsch"),
                         [](const ::testing::TestParamInfo<const wchar_t *> &info) {
                             return QString::fromWCharArray(info.param).toStdString();
                         });

} // namespace
