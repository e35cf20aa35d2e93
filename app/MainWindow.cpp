#include "MainWindow.h"

#include "AppImage.h"
#include "BurnerList.h"
#include "Corvane.h"
#include "DiscSizes.h"
#include "ExternalProgram.h"
#include "FileSysFunctions.h"
#include "FolderProbe.h"
#include "Language.h"
#include "Log.h"
#include "Melquist.h"
#include "QImageButton.h"
#include "TextHelpers.h"
#include "UserPrompt.h"

#include <QIcon>
#include <QLayout>
#include <QPainter>

#include <cstring>
#include <cwchar>
#include <iterator>
#include <sys/stat.h>

namespace
{

// The file-system type numbers that the source text tells apart (GetMountedFileSysType).
bool IsDiscFileSystem(int type)
{
    return type >= FILESYS_TYPE_ISO9660 && type <= FILESYS_TYPE_LAST_DISC;
}
bool IsDiskFileSystem(int type)
{
    return type == FILESYS_TYPE_DISK || type == FILESYS_TYPE_NETWORK;
}

std::function<int(const char *)> &FileSysTypeProbe()
{
    static std::function<int(const char *)> probe;
    return probe;
}

int SourceFileSysType(const char *path)
{
    return FileSysTypeProbe() ? FileSysTypeProbe()(path) : GetMountedFileSysType(path);
}

template <size_t N> void SetWide(wchar_t (&field)[N], const QString &text)
{
    CopyWide(field, text.toStdWString().c_str());
}

// The last component of path: the part after its last '/'.
QString LastComponent(const QString &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

const EventTypeSpec kDeviceMessages[] = {
    {MSG_DEVICE_LIST_CHANGED, kDREventKind},
    {MSG_DEVICE_STATUS_CHANGED, kDREventKind},
};

} // namespace

void SetFileSysTypeProbe(std::function<int(const char *path)> probe)
{
    FileSysTypeProbe() = std::move(probe);
}

// ---- Construction, set-up, burner list, destruction ----

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), m_pSrcCombo(nullptr), m_pDstCombo(nullptr), m_pDstEdit(nullptr),
      m_pAboutForm(nullptr), m_bSrcLoaded(0), m_bHasBurner(0), m_bToFolder(0), m_bToDisc(0),
      m_nSrcSize(0), m_nRootFreeSize(0), m_nDeviceCount(0), m_nDeviceIndex(-1),
      m_hCopyEngine(nullptr), m_hWindow(nullptr), m_hHandler(nullptr)
{
    setupUi(this);
    FitToMenuBar();
    m_pSrcCombo = cmbSrc;
    m_pDstCombo = cmbDst;
    m_pDstEdit = ledtDst;
    for (wchar_t *field : {m_szAppPath, m_szSrcPath, m_szDstPath})
        std::wmemset(field, 0, kPathBufferChars);
    std::wmemset(m_szName, 0, kNameBufferChars);

    InitialMainwindow();

    connect(actionAbout, &QAction::triggered, this, &MainWindow::OnAbout);
    actionSurvey->setShortcut(QKeySequence(tr("Ctrl+S")));
    connect(actionSurvey, &QAction::triggered, this, &MainWindow::OnSurvey);
    actionHelp->setShortcut(QKeySequence(tr("Ctrl+H")));
    connect(actionHelp, &QAction::triggered, this, &MainWindow::OnHelp);
    connect(cmbSrc, &QComboBox::activated, this, &MainWindow::OnSrcActivated);
    connect(cmbDst, &QComboBox::activated, this, &MainWindow::OnDstActivated);
    connect(pbtnDst, &QAbstractButton::clicked, this, &MainWindow::OnDstClicked);
    connect(pbtnSetting, &QAbstractButton::clicked, this, &MainWindow::OnSetting);
    connect(pbtnStart, &QAbstractButton::clicked, this, &MainWindow::OnStart);
    connect(pbtnHelp, &QAbstractButton::clicked, this, &MainWindow::OnHelp);
}

MainWindow::~MainWindow()
{
    MQDestroy(m_hCopyEngine);
    CVUninit_listener();
    // No message reaches the window while its Qt part is taken down.
    MERemoveEventHandler(m_hHandler);
}

void MainWindow::InitialMainwindow()
{
    pbtnStart->setEnabled(false);
    ledtDst->hide();
    pbtnDst->hide();
    GetAppPath(m_szAppPath, kPathChars);
    m_hCopyEngine = MQCreate();
    CVInit_listener();
    cmbSrc->addItem(QString());
    cmbSrc->addItem(LangText(L"LBL_SelectSrc_Caption"));
    FillBurnerList();
    // The window's event target stands for its native window: Corvane's device messages come here.
    m_hWindow = MEGetWindowTarget(this);
    CVSetMsgHwnd(m_hWindow);
    MEInstallEventHandler(m_hWindow, EventHandler, std::size(kDeviceMessages), kDeviceMessages,
                          this, &m_hHandler);
    InitialCaption();
    InitialImage();
}

void MainWindow::FillBurnerList()
{
    m_nDeviceCount = AddBurnerNames(cmbDst);
    cmbDst->addItem(LangText(L"LBL_SelectDst_Caption"));
    if (m_nDeviceCount != 0) {
        m_nDeviceIndex = 0;
        m_bToDisc = 1;
        m_bHasBurner = 1;
        cmbDst->setCurrentIndex(0);
    } else {
        cmbDst->setCurrentIndex(-1);
    }
}

void MainWindow::OnDeviceListChanged()
{
    RebuildBurnerList(false);
}

void MainWindow::RebuildBurnerList(bool keepChosenBurner)
{
    // A folder destination that the user chose stays chosen when burners come and go; otherwise
    // the first burner, if any, becomes the destination, or the chosen one where it is kept.
    const bool folderChosen =
        !m_bToDisc && cmbDst->currentIndex() >= 0 && cmbDst->currentIndex() == m_nDeviceCount;
    const bool keep =
        keepChosenBurner && m_bToDisc && m_nDeviceIndex >= 0 && m_nDeviceIndex < m_nDeviceCount;
    const QString chosenBurner = keep ? cmbDst->itemText(m_nDeviceIndex) : QString();
    const int chosenIndex = m_nDeviceIndex;
    for (int index = cmbDst->count() - 1; index >= 0; --index)
        cmbDst->removeItem(index);
    FillBurnerList();
    if (m_nDeviceCount == 0) {
        m_bToDisc = 0;
        m_bHasBurner = 0;
    }
    if (folderChosen) {
        m_bToDisc = 0;
        cmbDst->setCurrentIndex(m_nDeviceCount);
    } else if (keep) {
        // Burners are known by their names; of two alike, the one at the old index is kept.
        const int kept =
            chosenIndex < m_nDeviceCount && cmbDst->itemText(chosenIndex) == chosenBurner
                ? chosenIndex
                : cmbDst->findText(chosenBurner);
        if (kept >= 0 && kept < m_nDeviceCount) {
            m_nDeviceIndex = kept;
            cmbDst->setCurrentIndex(kept);
        }
    }
    ResetDstLabInfo();
    ResetSettingLabInfo();
}

int32_t MainWindow::EventHandler(EventRef event, void *userData)
{
    auto *window = static_cast<MainWindow *>(userData);
    if (MEGetEventClass(event) == MSG_DEVICE_LIST_CHANGED)
        window->OnDeviceListChanged();
    return 1;
}

// ---- Form, captions, pictures, painting ----

void MainWindow::FitToMenuBar()
{
    // The form fixes the window at 394 x 438 for a menu bar outside the window. Here the menu bar
    // lies inside it: the central widget keeps the form's size and the window is fixed at that
    // plus the menu bar, whatever height the menu bar takes.
    centralwidget->setFixedSize(minimumSize());
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void MainWindow::InitialCaption()
{
    setWindowTitle(LangText(L"Product_Name"));
    pbtnHelp->setText(LangText(L"BTN_Help_Caption"));
    labSrcCap->setText(LangText(L"LBL_Src_Caption"));
    labDstCap->setText(LangText(L"LBL_Dst_Caption"));
    labSrcInfo->setText(LangText(L"LBL_SrcInitial_Caption"));
    menuHelp->setTitle(LangText(L"BTN_Help_Caption"));
    actionSurvey->setText(LangText(L"MNU_Survey_Caption"));
    actionHelp->setText(LangText(L"BTN_Help_Caption"));
    if (!m_bHasBurner)
        labDstInfo->setText(LangText(L"LBL_NOBurnDevice_Caption"));
}

void MainWindow::InitialImage()
{
    setWindowIcon(QIcon(AppFilePath(m_szAppPath, L"/images/Melquist.png")));
    SetButtonImageSet(m_szAppPath, pbtnDst, L"/images/path");
    SetButtonImageSet(m_szAppPath, pbtnSetting, L"/images/setting");
    SetButtonImageSet(m_szAppPath, pbtnStart, L"/images/start");
    SetButtonImageSet(m_szAppPath, pbtnHelp, L"/images/help");

    // Read here once: the window repaints whenever a button over it changes its look.
    struct Piece {
        const wchar_t *name;
        QRectF target;
    };
    static const Piece kPieces[] = {
        {L"/images/top.png", QRectF(0, 0, 394, 88)},
        {L"/images/bottom.png", QRectF(0, 362, 394, 76)},
        {L"/images/info1.png", QRectF(30, 155, 22, 22)},
        {L"/images/info1.png", QRectF(30, 305, 22, 22)},
        {L"/images/info1.png", QRectF(30, 370, 22, 22)},
        {L"/images/line.png", QRectF(30, 200, 320, 4)},
    };
    for (const Piece &piece : kPieces) {
        PaintPiece loaded;
        loaded.picture = GetImage(piece.name, loaded.source);
        loaded.target = piece.target;
        m_paintPieces.push_back(loaded);
    }
}

QImage MainWindow::GetImage(const wchar_t *name, QRectF &sourceRect)
{
    return LoadAppImage(m_szAppPath, name, sourceRect);
}

void MainWindow::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    // The pictures share the widgets' frame, which starts below a menu bar inside the window.
    painter.translate(centralwidget->geometry().topLeft());
    for (const PaintPiece &piece : m_paintPieces)
        painter.drawImage(piece.target, piece.picture, piece.source);
}

// ---- Source and destination choice ----

void MainWindow::OnSrcActivated(int index)
{
    if (index == 1)
        LoadDVD();
}

bool MainWindow::AcceptSource(const QString &source, const QString &name) const
{
    // An empty name, "." or ".." would make the job folder, the destination folder or the
    // buffer's job folder another folder than the job's own.
    if (name.isEmpty() || name == "." || name == ".." || name.toStdWString().size() > kNameChars)
        return false;
    if (source.toUtf8().size() > kPathChars)
        return false;
    if (m_szDstPath[0] != L'\0') {
        const QString dst = WideToQString(m_szDstPath);
        if ((dst.left(dst.lastIndexOf('/') + 1) + name).toUtf8().size() > kPathChars)
            return false;
    }
    if (const wchar_t *buffer = KTGetConfigStrPtr(L"Directory.Buffer")) {
        if ((WideToQString(buffer) + "/" + name).toUtf8().size() > kPathChars)
            return false;
    }
    return true;
}

void MainWindow::LoadDVD()
{
    const QString chosen = ChooseFolder(this);
    cmbSrc->setCurrentIndex(0);
    if (chosen.isEmpty())
        return;
    const QByteArray chosenBytes = chosen.toUtf8();
    if (chosenBytes.size() > kPathChars) {
        ShowNotice(this, LangText(L"INF_Input_ERROR"));
        return;
    }

    QString source = chosen;
    // In any case: a disc mounted without Joliet shows video_ts.
    if (chosenBytes.right(8).compare("VIDEO_TS", Qt::CaseInsensitive) == 0) {
        // The VIDEO_TS folder itself: the folder that holds it is the source.
        source = chosen.left(qMax(chosen.lastIndexOf('/'), 0));
    } else {
        const int listed = FindEntryInAnyCase(chosenBytes.constData(), "VIDEO_TS", 0, nullptr);
        if (listed < 0) {
            ShowNotice(this, LangText(L"INF_Input_ERROR"));
            return;
        }
        if (listed == 0) {
            ShowNotice(this, LangText(L"INF_OpenDlg_Caption"));
            return;
        }
    }
    const QString name = LastComponent(source);
    if (!AcceptSource(source, name)) {
        ShowNotice(this, LangText(L"INF_Input_ERROR"));
        return;
    }
    SetWide(m_szName, name);
    InitialSrc(source.toUtf8().constData());
}

void MainWindow::InitialSrc(const char *path)
{
    const QString source = QString::fromUtf8(path);
    m_bSrcLoaded = 1;
    cmbSrc->setItemText(0, source);
    SetWide(m_szSrcPath, source);
    if (m_szDstPath[0] != L'\0') {
        // The destination moves to a folder of the new job's name beside the previous one.
        QString dst = WideToQString(m_szDstPath);
        dst = dst.left(dst.lastIndexOf('/') + 1) + WideToQString(m_szName);
        SetWide(m_szDstPath, dst);
        mkdir(dst.toUtf8().constData(), 0755);
        ShowDestination(dst);
    }
    ResetSrcLabInfo();
    ResetDstLabInfo();
    ResetSettingLabInfo();
    RunProgramAndWait(AppFilePath(m_szAppPath, L"/Sarnet"), source);
}

void MainWindow::OnDstActivated(int index)
{
    if (m_nDeviceCount != 0 && index != m_nDeviceCount) {
        m_nDeviceIndex = index;
        m_bToFolder = 0;
        m_bToDisc = 1;
        ledtDst->hide();
        pbtnDst->hide();
    } else {
        m_bToDisc = 0;
        ledtDst->show();
        pbtnDst->show();
    }
    ResetDstLabInfo();
    ResetSettingLabInfo();
}

void MainWindow::OnDstClicked()
{
    SaveDVD();
}

void MainWindow::ShowDestination(const QString &path)
{
    ledtDst->setText(path);
    // A path too long for the field shows from its start, as a path is read.
    ledtDst->setCursorPosition(0);
}

void MainWindow::SaveDVD()
{
    const QString chosen = ChooseFolder(this);
    if (chosen.isEmpty())
        return;
    const QString dst = chosen + "/" + WideToQString(m_szName);
    const QByteArray dstBytes = dst.toUtf8();
    if (dstBytes.size() > kPathChars) {
        ShowNotice(this, LangText(L"INF_Output_ERROR"));
        return;
    }
    const std::string folder = chosen.toStdString();
    if (!CanUseFolder(folder)) {
        ShowNotice(this, LangText(L"INF_Output_ERROR"));
        return;
    }
    m_bToFolder = 1;
    pbtnStart->setEnabled(false);
    mkdir(dstBytes.constData(), 0755);
    ShowDestination(dst);
    SetWide(m_szDstPath, dst);
    ResetDstLabInfo();
    ResetSettingLabInfo();
}

// ---- The three info texts and the start button ----

void MainWindow::ResetSrcLabInfo()
{
    // GetFolderFilesSize appends "/VIDEO_TS" to the path it is given.
    char path[kFolderSizeBufferChars] = {};
    const QByteArray source = PathBytes(m_szSrcPath);
    std::memcpy(path, source.constData(), size_t(source.size()));
    m_nSrcSize = GetFolderFilesSize(path);

    const int type = SourceFileSysType(source.constData());
    const DiscClass disc = DiscClassOf(m_nSrcSize);
    const wchar_t *key = nullptr;
    if (IsDiscFileSystem(type))
        key = disc == DiscClass::SingleLayer ? L"LBL_DVDD5Src_Caption"
              : disc == DiscClass::DualLayer ? L"LBL_DVDD9Src_Caption"
                                             : L"LBL_DVDLarge_Caption";
    else if (IsDiskFileSystem(type))
        key = disc == DiscClass::TooLarge ? L"LBL_DVDLarge_Caption" : L"LBL_DVDFloder_Caption";
    if (key)
        labSrcInfo->setText(LangFormat(key, {m_nSrcSize}));
}

void MainWindow::ResetDstLabInfo()
{
    const int freeSize = m_szDstPath[0] ? GetMountedFileSysFreesize(PathBytes(m_szDstPath)) : 0;
    if (!m_bSrcLoaded) {
        if (m_bToFolder)
            labDstInfo->setText(LangFormat(L"LBL_SpaceNeed_Caption", {0}));
        else if (m_bHasBurner)
            labDstInfo->setText(QString());
        else
            labDstInfo->setText(LangText(L"LBL_NOBurnDevice_Caption"));
        return;
    }

    if (m_bToFolder) {
        const std::wstring format = std::wstring(MLGetText(L"LBL_SpaceNeed_Caption")) + L"; " +
                                    MLGetText(L"LBL_FreeSpace_Caption");
        labDstInfo->setText(FormatIntText(format.c_str(), {m_nSrcSize, freeSize}));
        pbtnStart->setEnabled(m_nSrcSize < freeSize);
    } else if (m_bToDisc) {
        const DiscClass disc = DiscClassOf(m_nSrcSize);
        const wchar_t *key = disc == DiscClass::SingleLayer ? L"LBL_DVDD5Dst_Caption"
                             : disc == DiscClass::DualLayer ? L"LBL_DVDD9Dst_Caption"
                                                            : L"LBL_DVDLarge_Caption";
        labDstInfo->setText(LangFormat(key, {m_nSrcSize}));
        pbtnStart->setEnabled(disc != DiscClass::TooLarge);
    } else if (m_bHasBurner) {
        // The folder entry is chosen but no folder picked yet: no job can start.
        labDstInfo->setText(LangFormat(L"LBL_SpaceNeed_Caption", {m_nSrcSize}));
        pbtnStart->setEnabled(false);
    } else {
        labDstInfo->setText(LangText(L"LBL_NOBurnDevice_Caption"));
        pbtnStart->setEnabled(false);
    }
}

void MainWindow::ResetSettingLabInfo()
{
    // The burn job's copy goes to the buffer directory: its file system must hold the source.
    // Without a buffer directory (an account without any home folder) no burn job can run at all.
    const QByteArray buffer = PathBytes(KTGetConfigStrPtr(L"Directory.Buffer"));
    m_nRootFreeSize = buffer.isEmpty() ? 0 : GetMountedFileSysFreesize(buffer.constData());
    if ((buffer.isEmpty() || m_nRootFreeSize < m_nSrcSize) && m_bToDisc) {
        pbtnStart->setEnabled(false);
        labSettingInfo->setText(LangText(L"INF_BufferLittle_Caption"));
    } else {
        labSettingInfo->setText(QString());
    }
}
