// The program's one main window: source and destination choice, the size, space and buffer texts,
// the burner list kept current by Corvane's device messages, and the job start. It owns the copy
// engine instance and Corvane's device listener for its whole life.
#ifndef DUPLICATOR_MAINWINDOW_H
#define DUPLICATOR_MAINWINDOW_H

#include "MessageEvent.h"
#include "PathBuffers.h"
#include "ui_MainWindow.h"

#include <QImage>
#include <QMainWindow>
#include <QRectF>

#include <functional>
#include <vector>

class AboutForm;
class QCloseEvent;
class QPaintEvent;

class MainWindow : public QMainWindow, public Ui_MainWindow
{
    Q_OBJECT

  public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private slots:
    void OnSrcActivated(int index);
    void OnDstActivated(int index);
    void OnDstClicked();
    void OnSetting();
    void OnStart();
    void OnSurvey();
    void OnHelp();
    void OnAbout();

  private:
    // Set-up, burner list and device messages.
    void InitialMainwindow();
    void FillBurnerList();
    void OnDeviceListChanged();
    // Lists Corvane's burners afresh; keepChosenBurner keeps the chosen burner the destination
    // where it is still listed (its index may have moved).
    void RebuildBurnerList(bool keepChosenBurner);
    static int32_t EventHandler(EventRef event, void *userData);

    // Captions, pictures and painting.
    void InitialCaption();
    void InitialImage();
    QImage GetImage(const wchar_t *name, QRectF &sourceRect);
    // The pictures that paintEvent draws, read once by InitialImage.
    struct PaintPiece {
        QImage picture;
        QRectF source;
        QRectF target;
    };
    std::vector<PaintPiece> m_paintPieces;
    // Keeps the form's 394 x 438 for the central widget below a menu bar inside the window.
    void FitToMenuBar();

    // Source and destination choice, the three info texts and the start button.
    void LoadDVD();
    void SaveDVD();
    void InitialSrc(const char *path);
    void ShowDestination(const QString &path);
    void ResetSrcLabInfo();
    void ResetDstLabInfo();
    void ResetSettingLabInfo();
    // True when name can name a job folder and the paths that it extends still fit their buffers.
    bool AcceptSource(const QString &source, const QString &name) const;

    // Job start.
    void LoadTasks();
    // The folder job: refused when its destination lies in the source or another job holds it;
    // an earlier copy there is replaced only when the user agrees.
    void RunFolderJob();

    QComboBox *m_pSrcCombo;
    QComboBox *m_pDstCombo;
    QLineEdit *m_pDstEdit;
    AboutForm *m_pAboutForm;
    int m_bSrcLoaded;
    int m_bHasBurner;
    int m_bToFolder;
    int m_bToDisc;
    int m_nSrcSize;
    int m_nRootFreeSize;
    int m_nDeviceCount;
    int m_nDeviceIndex;
    wchar_t m_szAppPath[kPathBufferChars];
    wchar_t m_szName[kNameBufferChars];
    wchar_t m_szSrcPath[kPathBufferChars];
    wchar_t m_szDstPath[kPathBufferChars];
    void *m_hCopyEngine;
    // The window's own event target: named to Corvane at set-up and again after a burn job.
    WindowRef m_hWindow;
    EventHandlerRef m_hHandler;

    friend struct MainWindowTestAccess;
};

// Test seam: stands in for GetMountedFileSysType when the window classes its source (a test cannot
// mount a disc file system). An empty function restores the real query.
void SetFileSysTypeProbe(std::function<int(const char *path)> probe);

#endif
