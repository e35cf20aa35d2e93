/*
 * Checks an image button by painting it and reading pixels back. The fixture writes four 41 x 30
 * one-colour PNGs into a temporary folder, one per state, and gives the button a bold 14-point
 * "MM" caption with a separate text colour per state. Each test loads pictures through
 * SetButtonImages, using the folder as base and names that begin with a slash. It then sets hover,
 * down, checked or enabled state, grabs the button, and compares one corner pixel and the bounding
 * box of a text colour with what that state should show.
 */
#include "QImageButton.h"

#include "WidgetTestSupport.h"
#include "Wide.h"

#include <QEnterEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <string>

namespace
{

using widgettest::WritePicture;

// The four picture colours differ far beyond Near's tolerance, so one matching pixel tells which
// state's picture was painted.
const QColor kNormal(200, 0, 0), kDown(0, 0, 200), kHover(0, 160, 0), kDisabled(90, 90, 90);
// Text colours, one per state, far from every picture colour.
const quint32 kTextNormal = 0xFFFFFF00, kTextDown = 0xFF00FFFF, kTextHover = 0xFFFF00FF,
              kTextDisabled = 0xFFFFFFFF;

bool Near(QColor a, QColor b)
{
    // Sums the channel differences and accepts below 60: (200,0,0) against (190,10,0) gives 20 and
    // is near, while kNormal against kDown gives 400.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue()) <
           60;
}

// Bounding box of the pixels of colour c.
QRect InkBox(const QImage &image, QColor c)
{
    // An empty QRect united with a 1 x 1 rect becomes that rect, so the box grows from nothing; it
    // stays empty when no pixel matches, which the tests read as "no text of that colour was
    // drawn".
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (Near(image.pixelColor(x, y), c))
                box |= QRect(x, y, 1, 1);
    return box;
}

class QImageButtonTest : public ::testing::Test
{
  protected:
    // A fatal assertion here stops the test body from running, so no test works on a folder that
    // could not be made.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        WritePicture(dir.filePath("b.png"), 41, 30, kNormal);
        WritePicture(dir.filePath("b_down.png"), 41, 30, kDown);
        WritePicture(dir.filePath("b_on.png"), 41, 30, kHover);
        WritePicture(dir.filePath("b_dis.png"), 41, 30, kDisabled);
        // Load joins names such as L"/b.png" onto this wide copy of the folder path.
        appDir = Wide(dir.path());
        QFont font;
        font.setPointSize(14);
        font.setBold(true);
        button.setFont(font);
        button.setText("MM");
        button.setTextColor(kTextNormal, kTextDown, kTextHover, kTextDisabled);
    }

    // By default the hover picture is b_on.png and the button resizes to the normal picture; the
    // result is whatever SetButtonImages returns.
    int Load(const wchar_t *normal, const wchar_t *hover = L"/b_on.png", bool resize = true,
             bool stretch = false)
    {
        return SetButtonImages(appDir.c_str(), &button, normal, L"/b_down.png", hover,
                               L"/b_dis.png", resize, stretch);
    }

    void Enter()
    {
        // Sent straight to the button, with no real pointer, to put it in the hover state.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&button, &enter);
    }

    QImage Shot() { return button.grab().toImage(); }

    QTemporaryDir dir;
    std::wstring appDir;
    QImageButton button;
};

TEST_F(QImageButtonTest, EachStateShowsItsPictureAndTextColour)
{
    struct Case {
        const char *name;
        bool hoverPicture; // false: the hover picture's file is missing
        bool hover, down, checked, disabled;
        QColor picture;
        quint32 text;
    } cases[] = {
        {"normal", true, false, false, false, false, kNormal, kTextNormal},
        {"hover", true, true, false, false, false, kHover, kTextHover},
        {"hover without its picture", false, true, false, false, false, kNormal, kTextHover},
        {"down", true, false, true, false, false, kDown, kTextDown},
        {"checked", true, true, false, true, false, kDown, kTextDown},
        {"disabled", true, true, false, false, true, kDisabled, kTextDisabled},
        {"disabled and down", true, false, true, false, true, kDisabled, kTextDisabled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new button per case, so hover, checked or down state from an earlier case cannot carry
        // over.
        QImageButton fresh;
        fresh.setFont(button.font());
        fresh.setText("MM");
        fresh.setTextColor(kTextNormal, kTextDown, kTextHover, kTextDisabled);
        // none_on.png is never written, so that case expects the normal picture together with the
        // hover text colour.
        ASSERT_EQ(1, SetButtonImages(appDir.c_str(), &fresh, L"/b.png", L"/b_down.png",
                                     c.hoverPicture ? L"/b_on.png" : L"/none_on.png", L"/b_dis.png",
                                     true, false));
        if (c.hover) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(&fresh, &enter);
        }
        // setCheckable comes first because Qt ignores setChecked on a button that is not
        // checkable.
        fresh.setCheckable(c.checked);
        fresh.setChecked(c.checked);
        fresh.setDown(c.down);
        fresh.setEnabled(!c.disabled);
        const QImage shot = fresh.grab().toImage();
        EXPECT_EQ(c.picture, shot.pixelColor(1, 1));
        EXPECT_FALSE(InkBox(shot, QColor::fromRgba(c.text)).isEmpty());
    }
}

TEST_F(QImageButtonTest, LeavingAndClickingEndTheHoverPicture)
{
    ASSERT_EQ(1, Load(L"/b.png"));
    Enter();
    EXPECT_EQ(kHover, Shot().pixelColor(1, 1));
    // A plain Leave event is enough to drop back to the normal picture.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_EQ(kNormal, Shot().pixelColor(1, 1));

    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    Enter();
    // The click ends the hover picture even though no Leave event was sent.
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(1, clicked.count());
    EXPECT_EQ(kNormal, Shot().pixelColor(1, 1));
}

TEST_F(QImageButtonTest, ResizesToTheNormalPictureOnlyWhenItLoads)
{
    button.resize(80, 32);
    // A missing normal picture still returns 1, and the earlier 80 x 32 size is kept.
    ASSERT_EQ(1, Load(L"/missing.png"));
    EXPECT_EQ(QSize(80, 32), button.size());
    // Without a normal picture the button paints as a plain push button, not from the others.
    EXPECT_NE(kDown, Shot().pixelColor(1, 1));

    ASSERT_EQ(1, Load(L"/b.png"));
    EXPECT_EQ(QSize(41, 30), button.size());
}

TEST_F(QImageButtonTest, NoNormalNameChangesNothing)
{
    ASSERT_EQ(1, Load(L"/b.png"));
    button.resize(60, 40);
    for (const wchar_t *name : {static_cast<const wchar_t *>(nullptr), L""}) {
        // A null or empty normal name returns 0 and applies neither resize nor stretch.
        EXPECT_EQ(0, button.setImages(name, nullptr, nullptr, nullptr, true, true));
        EXPECT_EQ(QSize(60, 40), button.size());
        // Stretch stays off: the picture keeps its 41 x 30.
        EXPECT_NE(kNormal, Shot().pixelColor(50, 35));
    }
}

TEST_F(QImageButtonTest, AFileThatDoesNotLoadKeepsThePreviousPicture)
{
    ASSERT_EQ(1, Load(L"/b.png"));
    // A full path to a file that does not exist still returns 1.
    ASSERT_EQ(1, button.setImages(Wide(dir.filePath("gone.png")).c_str(), nullptr, nullptr, nullptr,
                                  true, false));
    EXPECT_EQ(kNormal, Shot().pixelColor(1, 1));
    // A missing name for a state leaves its picture too.
    button.setDown(true);
    EXPECT_EQ(kDown, Shot().pixelColor(1, 1));
}

TEST_F(QImageButtonTest, StretchFillsTheButtonOtherwiseThePictureKeepsItsSize)
{
    WritePicture(dir.filePath("small.png"), 20, 10, kNormal);
    for (bool stretch : {false, true}) {
        SCOPED_TRACE(stretch);
        button.resize(60, 30);
        // With resize off the button stays 60 x 30; without stretch the 20 x 10 picture covers
        // only the top-left, so pixel (55,27) is not kNormal.
        ASSERT_EQ(1, Load(L"/small.png", L"/b_on.png", false, stretch));
        EXPECT_EQ(QSize(60, 30), button.size());
        EXPECT_EQ(kNormal, Shot().pixelColor(2, 2));
        EXPECT_EQ(stretch, Shot().pixelColor(55, 27) == kNormal);
    }
}

TEST_F(QImageButtonTest, TextOffsetAlignsLeftAndTopAndShiftsWhenPressed)
{
    WritePicture(dir.filePath("wide.png"), 120, 40, kNormal);
    ASSERT_EQ(1, Load(L"/wide.png"));
    button.setTextOffset(10, 5);
    const QRect up = InkBox(Shot(), QColor::fromRgba(kTextNormal));
    ASSERT_FALSE(up.isEmpty());
    EXPECT_GE(up.left(), 10);
    // The small ranges leave room for the glyph's side bearing and the font's top spacing.
    EXPECT_LE(up.left(), 12);
    EXPECT_GE(up.top(), 5);
    EXPECT_LE(up.top(), 12);

    button.setDown(true);
    const QRect down = InkBox(Shot(), QColor::fromRgba(kTextDown));
    // Pressing moves the caption exactly one pixel right and one pixel down.
    EXPECT_EQ(up.topLeft() + QPoint(1, 1), down.topLeft());
}

TEST_F(QImageButtonTest, ImageTopPaintsThePictureOverTheText)
{
    ASSERT_EQ(1, Load(L"/b.png"));
    EXPECT_FALSE(InkBox(Shot(), QColor::fromRgba(kTextNormal)).isEmpty());
    button.setImageTop(true);
    // The 41 x 30 picture covers the whole button, so once it is on top no caption pixel is left.
    EXPECT_TRUE(InkBox(Shot(), QColor::fromRgba(kTextNormal)).isEmpty());
}

// Repainting part of the button keeps the picture where it belongs.
TEST_F(QImageButtonTest, PartialRepaintKeepsThePictureInPlace)
{
    QImage halves(41, 30, QImage::Format_ARGB32);
    halves.fill(kNormal);
    // Columns 0 to 19 are kNormal and 20 to 40 are kDown.
    QPainter(&halves).fillRect(QRect(20, 0, 21, 30), kDown);
    ASSERT_TRUE(halves.save(dir.filePath("halves.png")));
    ASSERT_EQ(1, Load(L"/halves.png"));
    button.setText(QString());

    QImage out(41, 30, QImage::Format_ARGB32);
    out.fill(Qt::black);
    // The region's top-left lands at the top-left of out: out's x 5 is the button's x 25.
    button.render(&out, QPoint(), QRegion(20, 0, 21, 30));
    EXPECT_EQ(kDown, out.pixelColor(5, 5));
    EXPECT_EQ(kDown, out.pixelColor(1, 28));
    // The region is only 21 wide, so out's x 25 is never painted and keeps its black fill.
    EXPECT_EQ(QColor(Qt::black), out.pixelColor(25, 5));
}

} // namespace
