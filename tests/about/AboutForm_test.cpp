// The about window on real widgets, reading a real product file through the Log library.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QTimer>

#include "AboutForm.h"
#include "OpenLatch.h"
#include "QHTMLLabel.h"
#include "TestApp.h"

namespace
{

// The full product file: a version, a support address, a home page and a survey entry. Only the
// first three are expected to appear on the form.
const QByteArray kFullProduct = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<product>\n"
                                "  <Version>2.4.1</Version>\n"
                                "  <Support>support@duplicator.example</Support>\n"
                                "  <HomePage>https://duplicator.example/</HomePage>\n"
                                "  <Survey>https://duplicator.example/survey</Survey>\n"
                                "</product>\n";

// Before each test, the language file with the five captions the form reads is written into the
// application folder, and then the libraries are started on English from that folder.
class AboutFormTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        testapp::WriteFile(
            m_libs.AppDir() + "/Language/English.xml",
            testapp::LanguageFile("English", {{"Title_About", "About Duplicator"},
                                              {"LBL_Support_Caption", "Support:"},
                                              {"LBL_Homepage_Caption", "Home page:"},
                                              {"LBL_Company_Caption", "(c) Makers"},
                                              {"Product_FullName", "Duplicator Pro"}}));
        m_libs.Start(L"English", m_libs.AppDir());
    }

    QString ProductFile() const { return m_libs.AppDir() + "/ProductConfig.xml"; }

    testapp::Libraries m_libs;
};

TEST_F(AboutFormTest, ShowsCaptionsAndTheProductFile)
{
    testapp::WriteFile(ProductFile(), kFullProduct);
    // The form is built with no parent and is never shown, so the checks prove that construction
    // alone fills every label.
    AboutForm form(nullptr);
    EXPECT_EQ(form.windowTitle(), "About Duplicator");
    EXPECT_EQ(form.labSupportText->text(), "Support:");
    EXPECT_EQ(form.labHomeText->text(), "Home page:");
    EXPECT_EQ(form.labRight->text(), "(c) Makers");
    EXPECT_EQ(form.labProductName->text(), "Duplicator Pro 2.4.1");
    EXPECT_EQ(form.labSupport->text(), "support@duplicator.example");
    EXPECT_EQ(form.labHomePage->text(), "https://duplicator.example/");
    EXPECT_FALSE(form.isVisible()) << "the creator shows it";
}

TEST_F(AboutFormTest, MissingOrIncompleteProductFileShowsEmptyTexts)
{
    // Each case gives the file content and the three label texts expected from it.
    struct Case {
        const char *why;
        const char *content; // nullptr: no product file at all
        const char *productLine, *support, *homePage;
    };
    // With no version read, the product line still ends with the space after the product name, as
    // in the first three cases.
    const Case cases[] = {
        {"no file", nullptr, "Duplicator Pro ", "", ""},
        {"damaged file", "<product><Version>2.4", "Duplicator Pro ", "", ""},
        {"no keys", "<product/>", "Duplicator Pro ", "", ""},
        {"no support", "<product><Version>3</Version><HomePage>h</HomePage></product>",
         "Duplicator Pro 3", "", "h"},
        {"no home page", "<product><Version>3</Version><Support>s</Support></product>",
         "Duplicator Pro 3", "s", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Removed before every case so that a file written by the previous case cannot leak into
        // this one.
        QFile::remove(ProductFile());
        if (c.content != nullptr)
            testapp::WriteFile(ProductFile(), c.content);
        AboutForm form(nullptr);
        EXPECT_EQ(form.labProductName->text(), c.productLine);
        EXPECT_EQ(form.labSupport->text(), c.support);
        EXPECT_EQ(form.labHomePage->text(), c.homePage);
    }
}

TEST_F(AboutFormTest, LongValuesAreShownWhole)
{
    // A 31-digit version and a support value of 127 characters, both expected back unshortened.
    const QString version(31, '9');
    const QString support = "mailto:" + QString(120, 's');
    testapp::WriteFile(ProductFile(), "<product><Version>" + version.toUtf8() +
                                          "</Version><Support>" + support.toUtf8() +
                                          "</Support></product>");
    AboutForm form(nullptr);
    EXPECT_EQ(form.labProductName->text(), "Duplicator Pro " + version);
    EXPECT_EQ(form.labSupport->text(), support);
}

TEST_F(AboutFormTest, LogoComesFromTheImagesFolder)
{
    {
        AboutForm form(nullptr);
        EXPECT_TRUE(form.labAbout->pixmap().isNull());
    }
    // An odd 96 by 64 size, so that the size check ties the shown pixmap to this file.
    QImage logo(96, 64, QImage::Format_ARGB32);
    logo.fill(Qt::darkBlue);
    QDir().mkpath(m_libs.AppDir() + "/images");
    ASSERT_TRUE(logo.save(m_libs.AppDir() + "/images/Melquist.png"));
    AboutForm form(nullptr);
    EXPECT_EQ(form.labAbout->pixmap().size(), QSize(96, 64));
}

TEST_F(AboutFormTest, OnlyTheSupportAndHomePageLinksOpen)
{
    testapp::WriteFile(ProductFile(), kFullProduct);
    testapp::FakeOpen open;
    AboutForm form(nullptr);
    form.show();
    // The five labels that are not links must start no child process. Checking at once is enough,
    // because a link starts its opener within the press.
    for (QLabel *inert :
         {static_cast<QLabel *>(form.labProductName), static_cast<QLabel *>(form.labRight),
          static_cast<QLabel *>(form.labSupportText), static_cast<QLabel *>(form.labHomeText),
          static_cast<QLabel *>(form.labAbout)})
        QTest::mouseClick(inert, Qt::LeftButton);
    // A link starts its opener within the press.
    EXPECT_TRUE(ChildProcesses().isEmpty());

    QTest::mouseClick(form.labSupport, Qt::LeftButton);
    // Each click is waited for separately, up to ten seconds, so the recorded targets can be
    // compared in click order.
    EXPECT_TRUE(QTest::qWaitFor([&] { return open.Starts().size() == 1; }, 10000));
    QTest::mouseClick(form.labHomePage, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return open.Starts().size() == 2; }, 10000));
    EXPECT_EQ(open.Starts(),
              (QStringList{"support@duplicator.example", "https://duplicator.example/"}));
    // By the end, every opener must have exited and been reaped.
    EXPECT_TRUE(QTest::qWaitFor([] { return ChildProcesses().isEmpty(); }, 10000));
}

// xdg-open may stay until the browser it started is closed: the press returns at once and the
// window goes on answering, so it closes while the link is still being opened.
TEST_F(AboutFormTest, LinkPressReturnsAtOnceAndTheWindowCloses)
{
    testapp::WriteFile(ProductFile(), kFullProduct);
    AboutForm form(nullptr);
    // The window is shown again on each pass because the previous pass closed it. Each link also
    // gets its own latch.
    for (QHTMLLabel *link : {form.labSupport, form.labHomePage}) {
        SCOPED_TRACE(link->objectName().toStdString());
        // The latch keeps the opener running until Release. A press that waited for the opener
        // would fail the Running check.
        OpenLatch latch;
        form.show();
        QTest::mousePress(link, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        ASSERT_TRUE(QTest::qWaitFor([&] { return latch.Started(); }, 10000));
        EXPECT_TRUE(latch.Running()) << "the press returned only once the opener had ended";
        // The opener receives a count line and then the link text, for example "1\n" followed by
        // the support address.
        EXPECT_EQ(latch.Arguments(), "1\n" + link->text().toUtf8());

        // Closing through the event loop while the opener still runs shows that the window keeps
        // answering.
        QTimer::singleShot(0, &form, &QWidget::close);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
        EXPECT_TRUE(latch.Running());

        latch.Release();
        // Once released, the opener must be reaped, not left behind as a zombie.
        EXPECT_TRUE(QTest::qWaitFor([&] { return latch.Reaped(); }, 10000)) << "left a zombie";
    }
}

} // namespace
