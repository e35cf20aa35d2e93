#include "QHTMLLabel.h"

#include "OpenLatch.h"
#include "WidgetTestSupport.h"

#include <QTest>

namespace
{

TEST(QHTMLLabelTest, PressOpensTheTextOnlyWhenClickable)
{
    const QString link = "https://example.org/support page?a=1&b=2;x";
    for (const bool clickable : {false, true}) {
        SCOPED_TRACE(clickable);
        OpenLatch latch;
        QHTMLLabel label;
        label.setText(link);
        label.resize(300, 20);
        if (clickable)
            label.initStyle();
        QTest::mousePress(&label, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        if (!clickable) {
            // The opener is started within the press: none is there, none will come.
            EXPECT_TRUE(ChildProcesses().isEmpty());
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return latch.Started(); }, 10000));
        EXPECT_EQ(latch.Arguments(), "1\n" + link.toUtf8());
        latch.Release();
        EXPECT_TRUE(QTest::qWaitFor([&] { return latch.Reaped(); }, 10000));
    }
}

// A label never made clickable swallows the press: QLabel's own handling (here: selecting text)
// does not run either.
TEST(QHTMLLabelTest, PressOnPlainLabelIsNotHandedToQLabel)
{
    OpenLatch latch;
    QHTMLLabel label;
    label.setText("selectable text");
    label.setTextInteractionFlags(Qt::TextSelectableByMouse);
    label.resize(300, 20);
    label.show();
    QTest::mousePress(&label, Qt::LeftButton, Qt::NoModifier, QPoint(2, 10));
    QTest::mouseMove(&label, QPoint(200, 10));
    QTest::mouseRelease(&label, Qt::LeftButton, Qt::NoModifier, QPoint(200, 10));
    EXPECT_FALSE(label.hasSelectedText());
    EXPECT_TRUE(ChildProcesses().isEmpty());
}

} // namespace
