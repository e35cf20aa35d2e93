// The main window's actions on real widgets: the about window's life, the Help menu's outside
// program, the settings dialog's effect on the window, and the job start's order and refusals.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include <sys/stat.h>

#include "AboutForm.h"
#include "DVDprogDialog.h"
#include "JobFolderHold.h"
#include "MainWindow.h"
#include "OpenLatch.h"
#include "SettingDialog.h"
#include "TestApp.h"

namespace
{

using testapp::BinDir;
using testapp::ChooseInList;

QString Text(const wchar_t *key)
{
    return QString::fromWCharArray(MLGetText(key));
}

class MainWindowActionsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_burners = m_work.path() + "/burners";
        QDir().mkpath(m_burners);
        qputenv("DUPLICATOR_VIRTUAL_BURNERS", m_burners.toUtf8());
        m_buffer = m_work.path() + "/buffer/DVDTemp";
        QDir().mkpath(m_buffer);
        m_libs.Start(L"English", m_buffer);
    }
    void TearDown() override { qunsetenv("DUPLICATOR_VIRTUAL_BURNERS"); }

    void AddBurner(const QString &name)
    {
        QDir().mkpath(m_burners + "/" + name);
        testapp::WriteFile(m_burners + "/" + name + "/disc.img", QByteArray());
    }

    // A small source folder: a VIDEO_TS with one file is all the window looks at.
    QString MakeSource(const QString &path)
    {
        testapp::WriteFile(path + "/VIDEO_TS/VIDEO_TS.IFO", "DVDVIDEO-VMG");
        return path;
    }

    void ChooseSource(MainWindow &window, const QString &source)
    {
        m_prompts.folders.push_back(source);
        ChooseInList(window.cmbSrc, 1);
        ASSERT_EQ(window.cmbSrc->itemText(0), source);
    }

    testapp::Libraries m_libs{BinDir()};
    testapp::Prompts m_prompts;
    QTemporaryDir m_work;
    QString m_burners, m_buffer;
};

TEST_F(MainWindowActionsTest, AboutWindowIsMadeOnceAndGoesWithTheMainWindow)
{
    auto *window = new MainWindow(nullptr);
    window->show();
    window->actionAbout->trigger();
    window->actionAbout->trigger();
    const QList<AboutForm *> forms = window->findChildren<AboutForm *>();
    ASSERT_EQ(forms.size(), 1);
    QPointer<AboutForm> about = forms.front();
    EXPECT_TRUE(about->isVisible());
    EXPECT_FALSE(about->isModal());

    about->close(); // closing only hides it; About shows the same window again
    window->actionAbout->trigger();
    EXPECT_EQ(window->findChildren<AboutForm *>(), (QList<AboutForm *>{about.data()}));
    EXPECT_TRUE(about->isVisible());

    window->close();
    EXPECT_TRUE(about.isNull()) << "closing the main window deletes the about window";
    delete window;
}

// xdg-open may stay until the browser it started is closed: each action returns to the event
// loop while the opener still runs, hands it its one argument and collects its end.
TEST_F(MainWindowActionsTest, SurveyAndHelpOpenTheirOneArgumentWithoutWaiting)
{
    void *product = ConfigFileInit(Wide(BinDir() + "/ProductConfig.xml").c_str());
    const QString survey = QString::fromWCharArray(ConfigGetStrPtr(product, L"Survey"));
    ConfigFileDestroy(product);
    ASSERT_FALSE(survey.isEmpty()) << "the build's product file names a survey address";
    const QString help = BinDir() + "/Help/readme.html";
    ASSERT_TRUE(QFileInfo(help).isFile());

    MainWindow window(nullptr);
    window.show();
    const struct {
        const char *what;
        std::function<void()> act;
        QString opened;
    } cases[] = {
        {"Survey", [&] { window.actionSurvey->trigger(); }, survey},
        {"Help menu", [&] { window.actionHelp->trigger(); }, help},
        {"Help button", [&] { window.pbtnHelp->click(); }, help},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        OpenLatch latch;
        c.act();
        bool loopRan = false;
        QTimer::singleShot(0, &window, [&] { loopRan = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return loopRan && latch.Started(); }, 10000));
        EXPECT_TRUE(latch.Running()) << "the window waited for the opener";
        EXPECT_EQ(latch.Arguments(), "1\n" + c.opened.toUtf8());
        latch.Release();
        EXPECT_TRUE(QTest::qWaitFor([&] { return latch.Reaped(); }, 10000)) << "left a zombie";
    }
    EXPECT_TRUE(ChildProcesses(true).isEmpty());
}

// A help page that is a FIFO, a folder or missing is handed to no browser, which would wait on
// the FIFO for ever.
TEST_F(MainWindowActionsTest, HelpOpensOnlyAPageThatIsAFile)
{
    QTemporaryDir app;
    ASSERT_TRUE(testapp::CopyAppFiles(app.path()));
    const QString page = app.path() + "/Help/readme.html";
    SetAppPath(Wide(app.path()).c_str());
    MainWindow window(nullptr);
    const struct {
        const char *what;
        std::function<bool()> make;
    } cases[] = {
        {"FIFO",
         [&] {
             return QFile::remove(page) && mkfifo(QFile::encodeName(page).constData(), 0644) == 0;
         }},
        {"folder", [&] { return QFile::remove(page) && QDir().mkdir(page); }},
        {"missing", [&] { return QDir(page).removeRecursively(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.make());
        OpenLatch latch;
        window.actionHelp->trigger();
        // A start would leave a child until the event loop collects it.
        EXPECT_TRUE(ChildProcesses().isEmpty());
    }
}

TEST_F(MainWindowActionsTest, SurveyWithoutAnAddressOpensNothing)
{
    // A program folder of its own whose product file lacks the survey address.
    QTemporaryDir app;
    testapp::WriteFile(app.path() + "/ProductConfig.xml",
                       "<product><Version>1</Version></product>");
    SetAppPath(Wide(app.path()).c_str());
    OpenLatch latch;
    MainWindow window(nullptr);
    window.actionSurvey->trigger();
    // An opener would have been started within the action.
    EXPECT_TRUE(ChildProcesses().isEmpty());
}

TEST_F(MainWindowActionsTest, SettingsSwitchTheWindowsLanguageOnlyWithOk)
{
    AddBurner("Virtual Writer");
    MainWindow window(nullptr);
    window.show();
    // Burners are announced once listening has started; the list follows the message.
    ASSERT_TRUE(testapp::WaitUntil([&] { return window.cmbDst->count() == 2; }, 10000));
    const QString english = window.cmbSrc->itemText(1);

    struct Case {
        QDialogButtonBox::StandardButton button;
        const char *language; // what the window speaks afterwards
    };
    for (const Case &c :
         {Case{QDialogButtonBox::Cancel, "English"}, Case{QDialogButtonBox::Ok, "Deutsch"}}) {
        SCOPED_TRACE(c.language);
        bool ran = false;
        testapp::ModalDriver user(
            [&](QWidget *dialog) {
                auto *settings = qobject_cast<SettingDialog *>(dialog);
                if (settings == nullptr || ran)
                    return;
                ran = true;
                const int index = settings->cboxLan->findText("Deutsch");
                ASSERT_GE(index, 0);
                settings->cboxLan->setCurrentIndex(index);
                emit settings->cboxLan->textActivated("Deutsch");
                settings->buttonBox->button(c.button)->click();
            },
            20000);
        window.pbtnSetting->click();
        ASSERT_FALSE(user.TimedOut());
        ASSERT_TRUE(ran);

        const QString stored = QString::fromWCharArray(KTGetConfigStrPtr(kLanguageNameKey));
        EXPECT_EQ(stored, c.language);
        EXPECT_EQ(window.cmbSrc->itemText(1), Text(L"LBL_SelectSrc_Caption"));
        EXPECT_EQ(window.cmbDst->itemText(1), Text(L"LBL_SelectDst_Caption"));
        EXPECT_EQ(window.labSrcCap->text(), Text(L"LBL_Src_Caption"));
        EXPECT_EQ(window.cmbDst->itemText(0), "Virtual Writer") << "burner names stay";
        EXPECT_EQ(window.cmbSrc->itemText(1) == english, stored == "English");
    }
    MLLoadLanguageResByName(L"English");
}

TEST_F(MainWindowActionsTest, BurnJobIsRefusedWhenItsJobFolderWouldBeOrHoldTheSourceOrTooLong)
{
    AddBurner("Virtual Writer");
    struct Case {
        const char *why;
        QString source;
        QString buffer; // stored after the source is chosen
    };
    const QString longBuffer =
        m_work.path() + "/" + QString(200, 'a') + "/" + QString(200, 'b') + "/" + QString(100, 'c');
    QDir().mkpath(longBuffer);
    const Case cases[] = {
        // The job folder is deleted after the burn: it must never be the source.
        {"source inside the buffer", MakeSource(m_buffer + "/OLDJOB"), m_buffer},
        // The job folder is emptied before the copy: it must never hold the source either.
        {"source inside its job folder", MakeSource(m_buffer + "/MOVIE/disc/MOVIE"), m_buffer},
        {"job folder too long", MakeSource(m_work.path() + "/MOVIE"), longBuffer},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        m_prompts.shown.clear();
        MainWindow window(nullptr);
        ASSERT_TRUE(testapp::WaitUntil([&] { return window.cmbDst->count() == 2; }, 10000));
        ChooseSource(window, c.source);
        KTSetConfigStr(kBufferDirectoryKey, Wide(c.buffer).c_str());
        ASSERT_TRUE(window.pbtnStart->isEnabled());
        QStringList dialogs;
        testapp::ModalDriver user(
            [&](QWidget *dialog) {
                dialogs.append(dialog->metaObject()->className());
                if (auto *modal = qobject_cast<QDialog *>(dialog))
                    modal->reject();
            },
            10000);
        window.pbtnStart->click();
        EXPECT_TRUE(dialogs.isEmpty()) << qPrintable(dialogs.join("|"));
        EXPECT_EQ(m_prompts.shown, QStringList{Text(L"INF_Output_ERROR")});
        EXPECT_EQ(testapp::ReadFile(c.source + "/VIDEO_TS/VIDEO_TS.IFO"), "DVDVIDEO-VMG");
    }
}

TEST_F(MainWindowActionsTest, BurnJobEmptiesAndHoldsItsJobFolder)
{
    QDir().mkpath(m_burners + "/Empty Writer"); // no disc: the job waits after its copy
    MainWindow window(nullptr);
    ASSERT_TRUE(testapp::WaitUntil([&] { return window.cmbDst->count() == 2; }, 10000));
    const QString source = MakeSource(m_work.path() + "/MOVIE");
    ChooseSource(window, source);
    ASSERT_TRUE(window.pbtnStart->isEnabled());
    const QString job = m_buffer + "/MOVIE";
    const QString stale = job + "/VIDEO_TS/VTS_02_1.VOB";
    ASSERT_TRUE(testapp::WriteFile(stale, "an earlier job"));

    // Gives up whatever dialog the job shows, keeping the job folder; Yes answers each question on
    // the way.
    QStringList dialogs;
    bool staleSeen = true;
    bool heldByTheJob = false;
    auto giveUp = [&](QWidget *dialog) {
        dialogs.append(dialog->metaObject()->className());
        if (auto *burn = qobject_cast<DVDprogDialog *>(dialog)) {
            staleSeen = staleSeen && QFileInfo::exists(stale);
            heldByTheJob = !JobFolderHold(job.toUtf8().constData()).Held();
            burn->cboxBuf->setChecked(false); // the job folder stays when the job is given up
        }
        if (auto *modal = qobject_cast<QDialog *>(dialog))
            modal->reject();
    };

    {
        // Another job, of this program or another one, holds the job folder.
        JobFolderHold other(job.toUtf8().constData());
        ASSERT_TRUE(other.Held());
        testapp::ModalDriver user(giveUp, 10000);
        window.pbtnStart->click();
        EXPECT_TRUE(dialogs.isEmpty()) << qPrintable(dialogs.join("|"));
        EXPECT_EQ(m_prompts.shown, QStringList{Text(L"INF_Output_ERROR")});
        EXPECT_EQ(testapp::ReadFile(stale), "an earlier job") << "the other job's files stay";
    }

    // Once the other job has ended, the job folder is emptied and held while the job runs.
    m_prompts.shown.clear();
    testapp::ModalDriver user(giveUp, 20000);
    window.pbtnStart->click();
    ASSERT_FALSE(user.TimedOut());
    ASSERT_FALSE(dialogs.isEmpty());
    EXPECT_EQ(dialogs.front(), "DVDprogDialog");
    EXPECT_FALSE(staleSeen) << "the earlier job's file is gone before the copy";
    EXPECT_TRUE(heldByTheJob);
    EXPECT_FALSE(m_prompts.shown.contains(Text(L"INF_Output_ERROR")));
    EXPECT_TRUE(JobFolderHold(job.toUtf8().constData()).Held()) << "the hold ends with the job";
    EXPECT_EQ(testapp::ReadFile(source + "/VIDEO_TS/VIDEO_TS.IFO"), "DVDVIDEO-VMG");
}

} // namespace
