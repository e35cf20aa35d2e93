// The settings dialog on real widgets, with real language files and a real settings file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QKeyEvent>
#include <QPushButton>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "FolderProbe.h"
#include "PathBuffers.h"
#include "SettingDialog.h"
#include "StartUp.h"
#include "TestApp.h"

namespace
{

QString Stored(const wchar_t *key)
{
    const wchar_t *value = KTGetConfigStrPtr(key);
    return value != nullptr ? QString::fromWCharArray(value) : QStringLiteral("<none>");
}

class SettingDialogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The folders the dialog creates take their mode from the umask. With 022 they come out
        // 0755, the mode PickedFolderGetsDVDTempWhetherOrNotOkFollows checks.
        umask(022);
        const QString lang = m_libs.AppDir() + "/Language/";
        // The "%d" captions are filled with numbers by the dialog: a source size of 1234 gives
        // "Source: 1234 MB". The tip is written with XML entities, so the text the dialog shows is
        // "Keep <login>".
        testapp::WriteFile(
            lang + "English.xml",
            testapp::LanguageFile("English", {{"Title_Setting", "Settings"},
                                              {"GB_Buffer_Caption", "Buffer"},
                                              {"GB_LAN_Caption", "Language"},
                                              {"LBL_Info1_Caption", "Source: %d MB"},
                                              {"LBL_Info2_Caption", "Free: %d MB"},
                                              {"INF_Output_ERROR", "Cannot use it"},
                                              {"TIP_Buffer_Caption", "Keep &lt;login&gt;"},
                                              {"Qt_Locale", "en"}}));
        // The second language file is the second combo entry. It has its own tip text, so a switch
        // can be seen in the hover help as well as the captions.
        testapp::WriteFile(
            lang + "Deutsch.xml",
            testapp::LanguageFile("Deutsch", {{"Title_Setting", "Einstellungen"},
                                              {"GB_Buffer_Caption", "Puffer"},
                                              {"GB_LAN_Caption", "Sprache"},
                                              {"LBL_Info1_Caption", "Quelle: %d MB"},
                                              {"LBL_Info2_Caption", "Frei: %d MB"},
                                              {"INF_Output_ERROR", "Unbrauchbar"},
                                              {"TIP_Buffer_Caption", "Mit &lt;Login&gt;"},
                                              {"Qt_Locale", "de"}}));
        // This folder exists on disk, so the opening test can expect a free-space figure other
        // than zero for it.
        m_storedBuffer = m_work.path() + "/stored/DVDTemp";
        QDir().mkpath(m_storedBuffer);
        m_libs.Start(L"English", m_storedBuffer);
    }

    // A folder for the dialog to choose, under the test's own folder.
    QString Folder(const QString &name)
    {
        // The mkpath result is not checked. Callers find out about a failure only through later
        // expectations.
        const QString path = m_work.path() + "/" + name;
        QDir().mkpath(path);
        return path;
    }

    // Picks folder through the dialog's folder button, as a user would.
    void Pick(SettingDialog &dialog, const QString &folder)
    {
        m_prompts.folders.push_back(folder);
        dialog.pbtnBuffer->click();
    }

    static void ChooseLanguage(SettingDialog &dialog, const QString &name)
    {
        // ASSERT_GE in a void helper returns only from the helper. The calling test goes on with
        // the language unchanged.
        const int index = dialog.cboxLan->findText(name);
        ASSERT_GE(index, 0) << qPrintable(name);
        // setCurrentIndex does not emit textActivated, which Qt sends only for user choices. The
        // signal is emitted by hand so the dialog reacts as it would to a click.
        dialog.cboxLan->setCurrentIndex(index);
        emit dialog.cboxLan->textActivated(dialog.cboxLan->itemText(index));
    }

    // The help that hovering over the buffer folder's field shows, as plain text.
    static QString BufferHelp(SettingDialog &dialog)
    {
        // The dialog is shown first so that mapToGlobal gives a real screen position for the
        // tooltip event.
        dialog.show();
        const QPoint at(5, 5);
        QHelpEvent hover(QEvent::ToolTip, at, dialog.ledtBuffer->mapToGlobal(at));
        QApplication::sendEvent(dialog.ledtBuffer, &hover);
        QTextDocument shown;
        // Reading the tip through a QTextDocument turns any markup or entities into the plain text
        // that the tests compare. Hiding the tip afterwards keeps a later call from reading a
        // stale one.
        shown.setHtml(QToolTip::text());
        QToolTip::hideText();
        return shown.toPlainText();
    }

    static void Press(SettingDialog &dialog, QDialogButtonBox::StandardButton button)
    {
        // Clicking the real standard button runs the dialog's own accept or reject wiring, not a
        // direct call to accept().
        dialog.buttonBox->button(button)->click();
    }

    testapp::Libraries m_libs;
    testapp::Prompts m_prompts;
    QTemporaryDir m_work;
    QString m_storedBuffer;
};

TEST_F(SettingDialogTest, OpensWithTheStoredSettingsAndTheSourceSize)
{
    // The second constructor argument is the source size in MB shown in labInfo_1.
    SettingDialog dialog(nullptr, 1234);
    EXPECT_EQ(dialog.ledtBuffer->text(), m_storedBuffer);
    EXPECT_EQ(dialog.cboxLan->currentText(), "English");
    EXPECT_EQ(dialog.cboxLan->count(), 2);
    EXPECT_EQ(dialog.windowTitle(), "Settings");
    EXPECT_EQ(dialog.labInfo_1->text(), "Source: 1234 MB");
    EXPECT_TRUE(dialog.labInfo_2->text().startsWith("Free: "))
        << qPrintable(dialog.labInfo_2->text());
    EXPECT_NE(dialog.labInfo_2->text(), "Free: 0 MB"); // the stored buffer exists and has room
    EXPECT_EQ(BufferHelp(dialog), "Keep <login>");
}

TEST_F(SettingDialogTest, OkStoresTheChosenFolderAndLanguage)
{
    const QString chosen = Folder("big disk");
    SettingDialog dialog(nullptr, 0);
    // The folder is picked before the language switch, so the next expectation proves the switch
    // does not reset the field.
    Pick(dialog, chosen);
    ChooseLanguage(dialog, "Deutsch");
    EXPECT_EQ(dialog.ledtBuffer->text(), chosen + "/DVDTemp")
        << "the language switch kept the pick";
    Press(dialog, QDialogButtonBox::Ok);

    EXPECT_TRUE(m_prompts.shown.isEmpty()) << qPrintable(m_prompts.shown.join("|"));
    // The stored value is the picked folder with DVDTemp appended, not the folder itself.
    EXPECT_EQ(Stored(kBufferDirectoryKey), chosen + "/DVDTemp");
    EXPECT_EQ(Stored(kLanguageNameKey), "Deutsch");
    // Stored in the settings file itself, not only for this run.
    const QByteArray file = testapp::ReadFile(m_libs.ConfigFile());
    EXPECT_TRUE(file.contains("Deutsch")) << file.constData();
    EXPECT_TRUE(file.contains((chosen + "/DVDTemp").toUtf8())) << file.constData();
}

TEST_F(SettingDialogTest, OkWithoutChangesStoresBothKeysAsTheyWere)
{
    // A stored language that the library does not offer shows the first entry and survives OK.
    KTSetConfigStr(kLanguageNameKey, L"Klingon");
    SettingDialog dialog(nullptr, 0);
    EXPECT_EQ(dialog.cboxLan->currentIndex(), 0);
    // The settings file is removed, so reading it afterwards proves that OK wrote it again.
    QFile::remove(m_libs.ConfigFile());
    Press(dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(Stored(kBufferDirectoryKey), m_storedBuffer);
    EXPECT_EQ(Stored(kLanguageNameKey), "Klingon");
    EXPECT_TRUE(testapp::ReadFile(m_libs.ConfigFile()).contains("Klingon"));
}

TEST_F(SettingDialogTest, LanguageSwitchSpeaksAtOnceAndCancelRestoresTheStoredOne)
{
    const QString chosen = Folder("elsewhere");
    SettingDialog dialog(nullptr, 7);
    ChooseLanguage(dialog, "Deutsch");
    EXPECT_EQ(dialog.windowTitle(), "Einstellungen");
    EXPECT_EQ(dialog.gboxBuffer->title(), "Puffer");
    EXPECT_EQ(dialog.gboxLan->title(), "Sprache");
    EXPECT_EQ(dialog.labInfo_1->text(), "Quelle: 7 MB");
    EXPECT_EQ(BufferHelp(dialog), "Mit <Login>");
    EXPECT_EQ(QString::fromWCharArray(MLGetText(L"Title_Setting")), "Einstellungen");
    Pick(dialog, chosen);

    // Cancel comes after both a language switch and a folder pick. Both must go back to what setUp
    // stored, including the global text table that MLGetText reads.
    Press(dialog, QDialogButtonBox::Cancel);
    EXPECT_EQ(QString::fromWCharArray(MLGetText(L"Title_Setting")), "Settings");
    EXPECT_EQ(Stored(kLanguageNameKey), "English");
    EXPECT_EQ(Stored(kBufferDirectoryKey), m_storedBuffer);
}

// Every way of leaving the dialog without OK (Cancel, Escape, the window's close button) loads
// the stored language again, so the program never speaks a language that Config.xml does not hold.
TEST_F(SettingDialogTest, EveryWayOutButOkRestoresTheStoredLanguage)
{
    // Each entry names a way out and a lambda that takes it. SCOPED_TRACE below labels failures
    // with the name.
    const struct {
        const char *way;
        std::function<void(SettingDialog &)> leave;
    } ways[] = {
        {"Cancel", [](SettingDialog &d) { Press(d, QDialogButtonBox::Cancel); }},
        {"Escape",
         [](SettingDialog &d) {
             // QDialog treats Escape as reject, so the result must be Rejected just as with
             // Cancel.
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&d, &escape);
         }},
        {"close button", [](SettingDialog &d) { d.close(); }},
    };
    for (const auto &w : ways) {
        SCOPED_TRACE(w.way);
        SettingDialog dialog(nullptr, 0);
        // QDialog's close handling rejects only a visible dialog, so the dialog is shown before
        // each way out.
        dialog.show();
        ChooseLanguage(dialog, "Deutsch");
        ASSERT_EQ(QString::fromWCharArray(MLGetText(L"Title_Setting")), "Einstellungen");
        w.leave(dialog);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(QString::fromWCharArray(MLGetText(L"Title_Setting")), "Settings");
        EXPECT_EQ(Stored(kLanguageNameKey), "English");
    }
}

TEST_F(SettingDialogTest, StandardButtonsSpeakTheInterfaceLanguage)
{
    // The buttons of a question box opened now, in the order the box lays them out.
    auto questionButtons = [] {
        // A new box is built on each call, so its standard texts reflect the Qt translations
        // loaded at that moment. remove('&') strips mnemonic markers such as "&Yes".
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Retry |
                               QMessageBox::Cancel | QMessageBox::Ok);
        QStringList texts;
        for (const auto button : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Retry,
                                  QMessageBox::Cancel, QMessageBox::Ok})
            texts << box.button(button)->text().remove('&');
        return texts;
    };
    SettingDialog dialog(nullptr, 0);
    QPushButton *cancel = dialog.buttonBox->button(QDialogButtonBox::Cancel);
    EXPECT_EQ(cancel->text(), "Cancel");

    ChooseLanguage(dialog, "Deutsch");
    // The open dialog's buttons follow once the language change has been delivered.
    EXPECT_TRUE(testapp::WaitUntil([&] { return cancel->text() == "Abbrechen"; }))
        << qPrintable(cancel->text());
    // "OK" is the same in both languages, so this line checks only that the button keeps its text.
    EXPECT_EQ(dialog.buttonBox->button(QDialogButtonBox::Ok)->text(), "OK");
    EXPECT_EQ(questionButtons(), (QStringList{"Ja", "Nein", "Wiederholen", "Abbrechen", "OK"}));

    // Cancel loads the stored language again, Qt's texts with it.
    Press(dialog, QDialogButtonBox::Cancel);
    EXPECT_TRUE(testapp::WaitUntil([&] { return cancel->text() == "Cancel"; }))
        << qPrintable(cancel->text());
    EXPECT_EQ(questionButtons(), (QStringList{"Yes", "No", "Retry", "Cancel", "OK"}));
}

TEST_F(SettingDialogTest, UnusableFoldersAreRefusedAndChangeNothing)
{
    struct Case {
        const char *why;
        QString folder;
    };
    // /proc exists but is not writable, so this case covers the write check apart from the
    // missing-folder check.
    const Case cases[] = {
        {"missing", m_work.path() + "/not there"},
        {"not writable", "/proc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // The list of prompts is cleared for each case, because each case expects exactly one
        // message.
        m_prompts.shown.clear();
        SettingDialog dialog(nullptr, 0);
        Pick(dialog, c.folder);
        EXPECT_EQ(m_prompts.shown, QStringList{"Cannot use it"});
        EXPECT_EQ(dialog.ledtBuffer->text(), m_storedBuffer);
        Press(dialog, QDialogButtonBox::Ok);
        EXPECT_EQ(Stored(kBufferDirectoryKey), m_storedBuffer);
    }
    // A refused folder must not get a DVDTemp made inside it before it is refused.
    EXPECT_FALSE(QFileInfo::exists("/proc/DVDTemp"));
}

TEST_F(SettingDialogTest, FoldersOnRemovableMediaAreRefusedThoughWritable)
{
    // Real, writable folders under each mount root that this machine lets the test write to.
    std::vector<QString> made;
    // Only mount roots this user can write to are tried. mkdtemp replaces the XXXXXX in place, so
    // the pattern holds the real name afterwards.
    for (const char *root : {"/media", "/run/media", "/mnt"}) {
        if (access(root, W_OK) != 0)
            continue;
        QByteArray pattern = QByteArray(root) + "/duplicator-settings-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            made.push_back(QString::fromUtf8(pattern));
    }
    if (made.empty())
        GTEST_SKIP() << "no mount root of removable media is writable here";
    for (const QString &folder : made) {
        SCOPED_TRACE(qPrintable(folder));
        m_prompts.shown.clear();
        SettingDialog dialog(nullptr, 0);
        Pick(dialog, folder);
        EXPECT_EQ(m_prompts.shown, QStringList{"Cannot use it"});
        EXPECT_EQ(dialog.ledtBuffer->text(), m_storedBuffer);
        EXPECT_FALSE(QFileInfo::exists(folder + "/DVDTemp"));
        // These folders lie outside the temporary work folder, so each one is removed by hand.
        QDir(folder).removeRecursively();
    }
}

TEST_F(SettingDialogTest, PathsThatOnlyLookLikeRemovableMediaAreAccepted)
{
    // The roots are matched at the start of the path only, and with their case.
    for (const QString &name : {QString("media"), QString("mnt/inner"), QString("MNT")}) {
        SCOPED_TRACE(qPrintable(name));
        const QString chosen = Folder(name);
        SettingDialog dialog(nullptr, 0);
        Pick(dialog, chosen);
        EXPECT_EQ(dialog.ledtBuffer->text(), chosen + "/DVDTemp");
    }
    EXPECT_TRUE(m_prompts.shown.isEmpty());
}

TEST_F(SettingDialogTest, PickedFolderGetsDVDTempWhetherOrNotOkFollows)
{
    const QString chosen = Folder("pick");
    {
        SettingDialog dialog(nullptr, 0);
        Pick(dialog, chosen);
        Press(dialog, QDialogButtonBox::Cancel);
    }
    // The stat structure is zero-initialised before stat fills it.
    struct stat st {
    };
    ASSERT_EQ(stat(qPrintable(chosen + "/DVDTemp"), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(Stored(kBufferDirectoryKey), m_storedBuffer) << "Cancel stores nothing";

    // A chooser that is cancelled changes nothing either.
    SettingDialog dialog(nullptr, 0);
    // No folder is queued, so the chooser comes back empty.
    dialog.pbtnBuffer->click();
    EXPECT_EQ(dialog.ledtBuffer->text(), m_storedBuffer);
    EXPECT_TRUE(m_prompts.shown.isEmpty());
}

TEST_F(SettingDialogTest, ExistingDVDTempIsReusedAndAFolderNamedDVDTempGetsOneInside)
{
    const QString chosen = Folder("reuse");
    // An old job inside an existing DVDTemp must be kept, not cleared, when that folder is picked.
    QDir().mkpath(chosen + "/DVDTemp/OLDJOB");
    testapp::WriteFile(chosen + "/DVDTemp/OLDJOB/VTS_01_1.VOB", "video");
    const QString named = Folder("DVDTemp");

    SettingDialog dialog(nullptr, 0);
    Pick(dialog, chosen);
    EXPECT_EQ(dialog.ledtBuffer->text(), chosen + "/DVDTemp");
    EXPECT_EQ(testapp::ReadFile(chosen + "/DVDTemp/OLDJOB/VTS_01_1.VOB"), "video");
    // A folder that is itself named DVDTemp still gets a DVDTemp inside it, giving
    // DVDTemp/DVDTemp.
    Pick(dialog, named);
    EXPECT_EQ(dialog.ledtBuffer->text(), named + "/DVDTemp");
    EXPECT_TRUE(QFileInfo(named + "/DVDTemp").isDir());
}

TEST_F(SettingDialogTest, ProbeLeavesNothingBehindAndAnExistingTestTxtUntouched)
{
    const QString clean = Folder("clean");
    const QString kept = Folder("kept");
    testapp::WriteFile(kept + "/test.txt", "my own notes");
    // The existing test.txt is made read-only. Picking the folder must neither fail because of it
    // nor change it.
    QFile::setPermissions(kept + "/test.txt", QFileDevice::ReadOwner); // read-only: must not matter

    SettingDialog dialog(nullptr, 0);
    Pick(dialog, clean);
    // Hidden entries are listed too, so a leftover probe file would show up here.
    EXPECT_EQ(QDir(clean).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"DVDTemp"});

    Pick(dialog, kept);
    EXPECT_TRUE(m_prompts.shown.isEmpty()) << qPrintable(m_prompts.shown.join("|"));
    EXPECT_EQ(dialog.ledtBuffer->text(), kept + "/DVDTemp");
    EXPECT_EQ(testapp::ReadFile(kept + "/test.txt"), "my own notes");
    EXPECT_EQ(QDir(kept).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"DVDTemp", "test.txt"}));
}

TEST_F(SettingDialogTest, PathTooLongForTheBuffersIsRefused)
{
    // The longest path that a path buffer holds with "/" and the probe file, or "/" and the buffer
    // folder, behind it (502 bytes); one byte more does not fit.
    const int longest =
        kPathChars - 1 - int(std::max(std::strlen(kProbeFileName), std::strlen(kBufferFolderName)));
    // deep is built to exactly tooLong bytes. ASSERT_LT makes sure there is room for at least
    // "/y".
    const int tooLong = longest + 1;
    QString deep = m_work.path();
    ASSERT_LT(deep.toUtf8().size(), tooLong - 2);
    // Segments of 61 bytes ("/" plus 60 x's) are added while more than 70 bytes remain. The last
    // "/" plus y's then pads to the exact length.
    while (tooLong - deep.toUtf8().size() > 70)
        deep += "/" + QString(60, 'x');
    deep += "/" + QString(tooLong - deep.toUtf8().size() - 1, 'y');
    ASSERT_EQ(deep.toUtf8().size(), tooLong);
    ASSERT_TRUE(QDir().mkpath(deep));
    // Dropping one ASCII 'y' makes a sibling folder exactly longest bytes long, the largest path
    // that must still be accepted.
    const QString fits = deep.left(deep.size() - 1);
    ASSERT_TRUE(QDir().mkpath(fits));

    SettingDialog dialog(nullptr, 0);
    Pick(dialog, deep);
    EXPECT_EQ(m_prompts.shown, QStringList{"Cannot use it"});
    EXPECT_EQ(dialog.ledtBuffer->text(), m_storedBuffer);
    Pick(dialog, fits);
    EXPECT_EQ(dialog.ledtBuffer->text(), fits + "/DVDTemp");
    Press(dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(Stored(kBufferDirectoryKey), fits + "/DVDTemp");
}

} // namespace
