// The main window's actions: the job start, the settings dialog, the Help menu and closing.
#include "MainWindow.h"

#include "AppImage.h"
#include "ExternalProgram.h"

#include <QCloseEvent>

void MainWindow::OnStart()
{
    LoadTasks();
}

void MainWindow::LoadTasks()
{
    ResetDstLabInfo();
    ResetSettingLabInfo();
}

void MainWindow::OnSetting()
{
    InitialCaption();
    ResetSrcLabInfo();
    ResetDstLabInfo();
    ResetSettingLabInfo();
}

void MainWindow::OnSurvey() {}

void MainWindow::OnHelp()
{
    RunProgramAndWait(QStringLiteral("xdg-open"), AppFilePath(m_szAppPath, L"/Help/readme.html"));
}

void MainWindow::OnAbout() {}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
}
