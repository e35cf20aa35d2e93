// The main window's actions on real widgets: the about window's life, the Help menu's outside
// program, the settings dialog's effect on the window, and the job start's order and refusals.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include <sys/stat.h>

#include "AboutForm.h"
#include "DVDprogDialog.h"
#include "FolderprogDialog.h"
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

// ---- The folder job ----

class FolderJobTest : public MainWindowActionsTest
{
  protected:
    // The user picks folder as the destination (no burner is listed: the folder entry is 0).
    void PickDestination(MainWindow &window, const QString &folder)
    {
        ChooseInList(window.cmbDst, window.cmbDst->count() - 1);
        m_prompts.folders.push_back(folder);
        window.pbtnDst->click();
    }

    // Presses start; the copy dialogs that open are run to their end and closed. Returns the
    // classes of the dialogs that opened.
    QStringList Start(MainWindow &window)
    {
        QStringList dialogs;
        testapp::ModalDriver user(
            [&](QWidget *dialog) {
                if (dialogs.isEmpty() || dialogs.last() != dialog->metaObject()->className())
                    dialogs.append(dialog->metaObject()->className());
                auto *copy = qobject_cast<FolderprogDialog *>(dialog);
                if (copy != nullptr && copy->pbtnOpen->isVisible())
                    copy->pbtnCancel->click(); // Close, once the copy is done
            },
            30000);
        window.pbtnStart->click();
        EXPECT_FALSE(user.TimedOut());
        return dialogs;
    }

    // Every entry under root, relative to it.
    static QStringList Entries(const QString &root)
    {
        QStringList entries;
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries << QDir(root).relativeFilePath(it.next());
        entries.sort();
        return entries;
    }
};

// A folder that holds an earlier copy (many DVDs bear the same name) is never mixed with the new
// one: the user is asked first; Yes removes that copy's VIDEO_TS and AUDIO_TS and nothing else,
// No starts nothing.
TEST_F(FolderJobTest, AnEarlierCopyInTheDestinationIsReplacedOnlyWhenTheUserAgrees)
{
    struct Case {
        const char *name;
        bool earlier; // the destination holds an earlier copy
        QMessageBox::StandardButton answer;
        bool copies;
    } const cases[] = {
        {"no earlier copy", false, QMessageBox::No, true},
        {"an earlier copy, No", true, QMessageBox::No, false},
        {"an earlier copy, Yes", true, QMessageBox::Yes, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_prompts.shown.clear();
        m_prompts.answer = c.answer;
        MainWindow window(nullptr);
        const QString source = MakeSource(m_work.path() + "/src" + QString::number(n) + "/MOVIE");
        const QString out = m_work.path() + "/out" + QString::number(n++);
        const QString destination = out + "/MOVIE";
        testapp::WriteFile(destination + "/notes.txt", "the user's");
        if (c.earlier) {
            testapp::WriteFile(destination + "/VIDEO_TS/VTS_09_1.VOB", "another DVD");
            testapp::WriteFile(destination + "/AUDIO_TS/ATS_01_0.IFO", "another DVD");
        }
        const QStringList before = Entries(out);
        ChooseSource(window, source);
        PickDestination(window, out);
        ASSERT_EQ(window.ledtDst->text(), destination);
        ASSERT_TRUE(window.pbtnStart->isEnabled());

        const QStringList dialogs = Start(window);
        EXPECT_EQ(m_prompts.shown,
                  c.earlier ? QStringList{Text(L"INF_ReplaceCopy_Caption")} : QStringList());
        EXPECT_EQ(dialogs, c.copies ? QStringList{"FolderprogDialog"} : QStringList());
        EXPECT_EQ(testapp::ReadFile(destination + "/notes.txt"), "the user's");
        if (c.copies) {
            EXPECT_EQ(Entries(destination),
                      (QStringList{"VIDEO_TS", "VIDEO_TS/VIDEO_TS.IFO", "notes.txt"}));
            EXPECT_EQ(testapp::ReadFile(destination + "/VIDEO_TS/VIDEO_TS.IFO"), "DVDVIDEO-VMG");
        } else {
            EXPECT_EQ(Entries(out), before) << "No starts nothing";
        }
    }
}

// Two jobs into one folder would mix their files, and a cancel of one would remove the other's:
// while a job holds the folder, another one is refused at its start.
TEST_F(FolderJobTest, AJobIntoAFolderThatAnotherJobHoldsIsRefused)
{
    MainWindow window(nullptr);
    const QString source = MakeSource(m_work.path() + "/src/MOVIE");
    const QString destination = m_work.path() + "/out/MOVIE";
    QDir().mkpath(m_work.path() + "/out");
    ChooseSource(window, source);
    PickDestination(window, m_work.path() + "/out");
    ASSERT_TRUE(window.pbtnStart->isEnabled());
    {
        JobFolderHold other(destination.toUtf8().constData());
        ASSERT_TRUE(other.Held());
        EXPECT_EQ(Start(window), QStringList());
        EXPECT_EQ(m_prompts.shown, QStringList{Text(L"INF_DstInUse_Caption")});
        EXPECT_EQ(Entries(destination), QStringList());
    }
    // The other job has ended: this one runs, and holds the folder while it does.
    m_prompts.shown.clear();
    bool held = false;
    testapp::ModalDriver watch(
        [&](QWidget *dialog) {
            if (qobject_cast<FolderprogDialog *>(dialog))
                held = held || !JobFolderHold(destination.toUtf8().constData()).Held();
        },
        30000);
    EXPECT_EQ(Start(window), QStringList{"FolderprogDialog"});
    EXPECT_TRUE(held) << "the job did not hold its destination";
    EXPECT_TRUE(m_prompts.shown.isEmpty());
    EXPECT_TRUE(JobFolderHold(destination.toUtf8().constData()).Held()) << "held after the job";
}

// A copy never goes into its own source. The destination choice refuses a folder of the source
// and the source's parent (the job's folder there is the source itself), however it is named,
// before it writes anything; a folder beside the source is taken.
TEST_F(FolderJobTest, TheDestinationChoiceRefusesAFolderInTheSource)
{
    const QString parent = m_work.path() + "/discs";
    const QString source = MakeSource(parent + "/MOVIE");
    QFile::link(source, m_work.path() + "/link");
    const struct {
        const char *name;
        QString folder;
    } cases[] = {
        {"the source", source},
        {"its VIDEO_TS", source + "/VIDEO_TS"},
        {"its parent", parent},
        {"a link to it", m_work.path() + "/link"},
    };
    MainWindow window(nullptr);
    ChooseSource(window, source);
    const QStringList before = Entries(source);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_prompts.shown.clear();
        PickDestination(window, c.folder);
        EXPECT_EQ(m_prompts.shown, QStringList{Text(L"INF_DstInSource_Caption")});
        EXPECT_TRUE(window.ledtDst->text().isEmpty());
        EXPECT_FALSE(window.pbtnStart->isEnabled());
        EXPECT_EQ(Entries(source), before) << "the choice wrote into the source";
    }
    m_prompts.shown.clear();
    QDir().mkpath(m_work.path() + "/MOVIEcopy");
    PickDestination(window, m_work.path() + "/MOVIEcopy");
    EXPECT_TRUE(m_prompts.shown.isEmpty());
    EXPECT_EQ(window.ledtDst->text(), m_work.path() + "/MOVIEcopy/MOVIE");
    EXPECT_TRUE(window.pbtnStart->isEnabled());
}

// A destination picked before the source that then lies in it: the source's parent (the job's
// folder there becomes the source itself), or a folder inside the later source. Nothing is made
// in the source when it is chosen, and the job start refuses the destination.
TEST_F(FolderJobTest, AJobWhoseDestinationCameIntoItsSourceIsRefusedAtItsStart)
{
    const QString parent = m_work.path() + "/discs";
    const QString source = MakeSource(parent + "/MOVIE");
    const QString other = MakeSource(m_work.path() + "/other/FIRST");
    const struct {
        const char *name;
        QString firstSource; // chosen before the destination; empty for none
        QString folder;
        QString destination; // once the source is chosen
        // The job's folder is there (the source itself), so start is offered; one that is not
        // made has no free space, so start stays off.
        bool startOffered;
    } cases[] = {
        {"the source's parent, picked before any source", QString(), parent, source, true},
        {"the source's VIDEO_TS, picked for another source", other, source + "/VIDEO_TS",
         source + "/VIDEO_TS/MOVIE", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_prompts.shown.clear();
        MainWindow window(nullptr);
        if (!c.firstSource.isEmpty())
            ChooseSource(window, c.firstSource);
        PickDestination(window, c.folder);
        ASSERT_TRUE(m_prompts.shown.isEmpty());
        const QStringList before = Entries(source);
        ChooseSource(window, source);
        ASSERT_EQ(window.ledtDst->text(), c.destination);
        EXPECT_EQ(Entries(source), before) << "choosing the source made a folder in it";
        ASSERT_EQ(window.pbtnStart->isEnabled(), c.startOffered);
        if (c.startOffered) {
            EXPECT_EQ(Start(window), QStringList());
            EXPECT_EQ(m_prompts.shown, QStringList{Text(L"INF_DstInSource_Caption")});
        }
        EXPECT_EQ(Entries(source), before);
    }
}

} // namespace
