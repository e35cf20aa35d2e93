// The main window's actions: the job start, the settings dialog, the Help menu and closing.
#include "MainWindow.h"

#include "AboutForm.h"
#include "AppImage.h"
#include "Corvane.h"
#include "DVDprogDialog.h"
#include "ExternalProgram.h"
#include "FolderProbe.h"
#include "FolderprogDialog.h"
#include "JobFolderHold.h"
#include "Log.h"
#include "SettingDialog.h"
#include "SettingsKeys.h"
#include "TextHelpers.h"
#include "UserPrompt.h"

#include <QCloseEvent>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace
{

// The job folder of a burn job: the buffer directory, "/" and the job name. Empty without a
// buffer directory, and when it does not fit the program's paths: a cut path would name some
// other folder.
QString JobFolder(const wchar_t *buffer, const wchar_t *name)
{
    const QString job = WideToQString(buffer) + QLatin1Char('/') + WideToQString(name);
    const bool hasBuffer = buffer != nullptr && buffer[0] != L'\0';
    return hasBuffer && job.toUtf8().size() <= kPathChars ? job : QString();
}

} // namespace

void MainWindow::OnStart()
{
    LoadTasks();
}

void MainWindow::LoadTasks()
{
    if (m_bToDisc) {
        const QString job = JobFolder(KTGetConfigStrPtr(kBufferDirectoryKey), m_szName);
        const QByteArray jobBytes = job.toUtf8();
        if (!job.isEmpty())
            mkdir(jobBytes.constData(), 0755); // one left by an earlier job is emptied below
        // The job folder is emptied now and may be deleted once the disc is done, so it must be a
        // folder of its own that neither is nor holds the source. It is held for the whole job:
        // another job that holds it is using it. What an earlier job left in it would go onto the
        // disc.
        std::optional<JobFolderHold> hold;
        if (!job.isEmpty() &&
            !LiesInFolder(PathBytes(m_szSrcPath).toStdString(), job.toStdString()))
            hold.emplace(jobBytes.constData());
        if (!hold || !hold->Held() || !hold->Empty()) {
            ShowNotice(this, LangText(L"INF_Output_ERROR"));
        } else {
            const std::wstring jobPath = job.toStdWString();
            DVDprogDialog *dialog = new DVDprogDialog(this, m_szSrcPath, jobPath.c_str(), m_szName,
                                                      m_nDeviceIndex, m_hCopyEngine);
            dialog->exec();
            delete dialog;
        }
        // The burn progress dialog named its own window to Corvane while it was open, so the
        // burners that came or went meanwhile are not in the list yet.
        CVSetMsgHwnd(m_hWindow);
        RebuildBurnerList(true);
    }
    if (m_bToFolder)
        RunFolderJob();
    ResetDstLabInfo();
    ResetSettingLabInfo();
}

void MainWindow::RunFolderJob()
{
    const QByteArray destination = PathBytes(m_szDstPath);
    // A copy never goes into its own source; the folder is looked at before anything is made.
    if (LiesInFolder(destination.toStdString(), PathBytes(m_szSrcPath).toStdString())) {
        ShowNotice(this, LangText(L"INF_DstInSource_Caption"));
        return;
    }
    mkdir(destination.constData(), 0755); // one that is there already is held below
    // Held for the whole job, as a burn job holds its job folder: a second job into the same
    // folder would mix its files with this one's, and a cancel of either would remove the other's.
    const JobFolderHold hold(destination.constData());
    if (!hold.Held()) {
        ShowNotice(this, LangText(hold.Busy() ? L"INF_DstInUse_Caption" : L"INF_Output_ERROR"));
        return;
    }
    // An earlier copy there would be mixed with this one: it goes only when the user says so.
    if (hold.HoldsEarlierCopy() &&
        AskQuestion(this, LangText(L"INF_ReplaceCopy_Caption"),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    if (!hold.Empty()) {
        ShowNotice(this, LangText(L"INF_Output_ERROR"));
        return;
    }
    FolderprogDialog *dialog = new FolderprogDialog(this, m_szSrcPath, m_szDstPath, m_hCopyEngine);
    dialog->exec();
    delete dialog;
}

void MainWindow::OnSetting()
{
    SettingDialog *dialog = new SettingDialog(this, m_nSrcSize);
    dialog->exec();
    delete dialog;

    // The dialog may have switched the interface language.
    InitialCaption();
    ResetSrcLabInfo();
    ResetDstLabInfo();
    ResetSettingLabInfo();
    m_pSrcCombo->setItemText(1, LangText(L"LBL_SelectSrc_Caption"));
    m_pDstCombo->setItemText(m_bHasBurner ? m_nDeviceCount : 0, LangText(L"LBL_SelectDst_Caption"));
}

void MainWindow::OnSurvey()
{
    void *product = ConfigFileInit(JoinAppPath(m_szAppPath, L"/ProductConfig.xml").c_str());
    const QString survey = WideToQString(ConfigGetStrPtr(product, L"Survey"));
    ConfigFileDestroy(product);
    if (!survey.isEmpty()) // without an address there is nothing to open
        RunOpenCommand(survey);
}

void MainWindow::OnHelp()
{
    // A FIFO or a device in the page's place would hold the browser that opens it.
    const QString page = AppFilePath(m_szAppPath, L"/Help/readme.html");
    if (!IsRegularFile(page)) {
        std::printf("help page %s is no regular file\n", page.toUtf8().constData());
        std::fflush(stdout);
        return;
    }
    RunOpenCommand(page);
}

void MainWindow::OnAbout()
{
    if (m_pAboutForm == nullptr)
        m_pAboutForm = new AboutForm(this);
    m_pAboutForm->setVisible(true);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (m_pAboutForm != nullptr) {
        delete m_pAboutForm;
        m_pAboutForm = nullptr;
    }
}
