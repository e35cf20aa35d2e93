#include "QHTMLLabel.h"

#include "WidgetTestSupport.h"

#include <QTemporaryDir>
#include <QTest>

namespace
{

using widgettest::ReadFile;
using widgettest::WriteScript;

// A stand-in xdg-open first on PATH records each call.
class QHTMLLabelTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        record = dir.filePath("opened");
        WriteScript(dir.filePath("xdg-open"),
                    "printf '%s|%s\\n' \"$#\" \"$1\" >> \"" + record.toUtf8() + "\"\n");
        oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(dir.path()) + ":" + oldPath);
    }
    void TearDown() override { qputenv("PATH", oldPath); }

    QTemporaryDir dir;
    QString record;
    QByteArray oldPath;
};

TEST_F(QHTMLLabelTest, PressOpensTheTextOnlyWhenClickable)
{
    struct Case {
        bool clickable;
        const char *expected;
    } cases[] = {
        {false, ""},
        {true, "1|https://example.org/support page?a=1&b=2;x\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clickable);
        QFile::remove(record);
        QHTMLLabel label;
        label.setText("https://example.org/support page?a=1&b=2;x");
        label.resize(300, 20);
        if (c.clickable)
            label.initStyle();
        QTest::mousePress(&label, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        EXPECT_EQ(QByteArray(c.expected), ReadFile(record));
    }
}

// A label never made clickable swallows the press: QLabel's own handling (here: selecting text)
// does not run either.
TEST_F(QHTMLLabelTest, PressOnPlainLabelIsNotHandedToQLabel)
{
    QHTMLLabel label;
    label.setText("selectable text");
    label.setTextInteractionFlags(Qt::TextSelectableByMouse);
    label.resize(300, 20);
    label.show();
    QTest::mousePress(&label, Qt::LeftButton, Qt::NoModifier, QPoint(2, 10));
    QTest::mouseMove(&label, QPoint(200, 10));
    QTest::mouseRelease(&label, Qt::LeftButton, Qt::NoModifier, QPoint(200, 10));
    EXPECT_FALSE(label.hasSelectedText());
    EXPECT_FALSE(QFile::exists(record));
}

} // namespace
