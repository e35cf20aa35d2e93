#include "SettingDialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPainter>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <wchar.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "AppImage.h"
#include "FileSysFunctions.h"
#include "FolderProbe.h"
#include "Language.h"
#include "Log.h"
#include "QImageButton.h"
#include "QtTranslations.h"
#include "SettingsKeys.h"
#include "StartUp.h"
#include "TextHelpers.h"
#include "UserPrompt.h"

namespace
{

// Mount roots of removable media: a buffer there would vanish with the medium.
const char *const kRemovableMediaRoots[] = {"/media", "/run/media", "/mnt"};

// The chosen folder's UTF-8 path must leave room in a path buffer for "/" and the write probe's
// file, and for "/" and the buffer folder that is made in it: 502 bytes.
constexpr int kMaxChosenPathBytes =
    kPathChars - 1 - int(std::max(sizeof kProbeFileName, sizeof kBufferFolderName) - 1);

bool IsOnRemovableMedia(const std::string &path)
{
    for (const char *root : kRemovableMediaRoots) {
        if (path.compare(0, strlen(root), root) == 0)
            return true;
    }
    return false;
}

} // namespace

SettingDialog::SettingDialog(QWidget *parent, int nSrcSize) : QDialog(parent)
{
    setupUi(this);
    m_pBufferEdit = ledtBuffer;
    m_pLanCombo = cboxLan;
    m_nSrcSize = nSrcSize;
    wmemset(m_szBufferPath, 0, std::size(m_szBufferPath));
    wmemset(m_szLanguage, 0, std::size(m_szLanguage));
    wmemset(m_szAppPath, 0, std::size(m_szAppPath));

    CopyWide(m_szBufferPath, KTGetConfigStrPtr(kBufferDirectoryKey));
    CopyWide(m_szLanguage, KTGetConfigStrPtr(kLanguageNameKey));

    InitialSettingDialog();

    connect(pbtnBuffer, &QAbstractButton::clicked, this, &SettingDialog::OnSetBuffDirectory);
    connect(cboxLan, &QComboBox::textActivated, this, &SettingDialog::OnLanActivated);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &SettingDialog::OnOK);
    // Cancel reaches OnCancel through reject(), which the form connects to the button box.
}

SettingDialog::~SettingDialog() = default;

void SettingDialog::InitialSettingDialog()
{
    InitialCaption();

    const wchar_t *stored = KTGetConfigStrPtr(kLanguageNameKey);
    const int count = MLGetLanguageCount();
    for (int index = 0; index < count; ++index) {
        const wchar_t *name = MLGetLanguageName(index);
        m_pLanCombo->addItem(WideToQString(name));
        if (stored != nullptr && name != nullptr && wcscmp(name, stored) == 0)
            m_pLanCombo->setCurrentIndex(index);
    }

    GetAppPath(m_szAppPath, kPathChars);
    SetButtonImageSet(m_szAppPath, pbtnBuffer, L"/images/path");
    m_imgInfo = GetImage(L"/images/info1.png", m_rcInfo);
}

void SettingDialog::InitialCaption()
{
    setWindowTitle(LangText(L"Title_Setting"));
    gboxBuffer->setTitle(LangText(L"GB_Buffer_Caption"));
    gboxLan->setTitle(LangText(L"GB_LAN_Caption"));
    // Hovering anywhere over the buffer folder's group tells what the folder is for and which
    // folders start-up keeps; as rich text, Qt wraps it.
    gboxBuffer->setToolTip(
        QStringLiteral("<p>%1</p>").arg(LangText(L"TIP_Buffer_Caption").toHtmlEscaped()));

    // The buffer folder's file system is the one that has to hold the burn jobs.
    const QByteArray buffer = WideToQString(m_szBufferPath).toUtf8();
    const int freeSize = GetMountedFileSysFreesize(buffer.constData());
    labInfo_1->setText(LangFormat(L"LBL_Info1_Caption", {m_nSrcSize}));
    labInfo_2->setText(LangFormat(L"LBL_Info2_Caption", {freeSize}));

    m_pBufferEdit->setText(WideToQString(m_szBufferPath));
}

void SettingDialog::OnLanActivated(const QString &text)
{
    const std::wstring name = text.toStdWString();
    if (!CopyWide(m_szLanguage, name.c_str())) {
        // Not a name the settings can hold: keep the language that was in force.
        CopyWide(m_szLanguage, KTGetConfigStrPtr(kLanguageNameKey));
        return;
    }
    MLLoadLanguageResByName(m_szLanguage);
    LoadQtTranslations();
    InitialCaption();
}

void SettingDialog::OnSetBuffDirectory()
{
    const QString answer = ChooseFolder(this);
    if (answer.isEmpty())
        return;

    const std::string folder = answer.toStdString();
    if (IsOnRemovableMedia(folder) || folder.size() > size_t(kMaxChosenPathBytes)) {
        ShowNotice(this, LangText(L"INF_Output_ERROR"));
        return;
    }
    if (!CanUseFolder(folder)) {
        ShowNotice(this, LangText(L"INF_Output_ERROR"));
        return;
    }

    // An existing "DVDTemp" is taken as it is; one that cannot be made is not reported.
    const std::string buffer = JoinPath(folder, kBufferFolderName);
    mkdir(buffer.c_str(), 0755);

    const QString shown = QString::fromStdString(buffer);
    CopyWide(m_szBufferPath, shown.toStdWString().c_str());
    InitialCaption();
}

void SettingDialog::OnOK()
{
    if (m_szBufferPath[0] != L'\0')
        KTSetConfigStr(kBufferDirectoryKey, m_szBufferPath);
    if (m_szLanguage[0] != L'\0')
        KTSetConfigStr(kLanguageNameKey, m_szLanguage);
}

void SettingDialog::OnCancel()
{
    const wchar_t *stored = KTGetConfigStrPtr(kLanguageNameKey);
    if (stored != nullptr) {
        MLLoadLanguageResByName(stored);
        LoadQtTranslations();
    }
}

void SettingDialog::reject()
{
    QDialog::reject();
    OnCancel();
}

void SettingDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(QRectF(40, 80, 22, 22), m_imgInfo, m_rcInfo);
}

QImage SettingDialog::GetImage(const wchar_t *name, QRectF &sourceRect)
{
    return LoadAppImage(m_szAppPath, name, sourceRect);
}
