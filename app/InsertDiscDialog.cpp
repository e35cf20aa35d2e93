#include "InsertDiscDialog.h"

#include <QPainter>

#include "AppImage.h"
#include "BurnerList.h"
#include "DiscSizes.h"
#include "Log.h"
#include "TextHelpers.h"

InsertDiscDialog::InsertDiscDialog(QWidget *parent, WindowRef progressWindow, int deviceIndex,
                                   int sizeMiB)
    : QDialog(parent)
{
    setupUi(this);
    m_pDeviceCombo = cboxDevice;
    m_pDeviceCombo->setEnabled(false);
    m_nDeviceIndex = deviceIndex;
    m_nSrcSize = sizeMiB;
    m_hProgressWnd = progressWindow;
    GetAppPath(m_szAppPath, kPathChars);
    InitialInsertDiscDialog();

    connect(cboxDevice, qOverload<int>(&QComboBox::activated), this,
            &InsertDiscDialog::OnDeviceChanged);
    connect(cboxChange, &QCheckBox::stateChanged, this, &InsertDiscDialog::OnStateChanged);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &InsertDiscDialog::OnOK);
    // Cancel answers through reject(), which the form connects to the button box.
}

void InsertDiscDialog::InitialCaption()
{
    setWindowTitle(LangText(L"Title_InsertDisc"));
    labDevice->setText(LangText(L"LBL_InsertBlankDisc_Caption"));
    cboxChange->setText(LangText(L"LBL_ChangeDevice_Caption"));
    // Only the two disc texts: a job too large for a dual-layer disc gets the dual-layer one.
    const wchar_t *key = DiscClassOf(m_nSrcSize) == DiscClass::SingleLayer
                             ? L"LBL_DVDD5Src_Caption"
                             : L"LBL_DVDD9Src_Caption";
    // Under it, the room the job needs on the disc: a disc with less is not taken.
    labInfo->setText(LangFormat(key, {m_nSrcSize}) + QLatin1Char('\n') +
                     LangFormat(L"LBL_DiscRoom_Caption", {JobRoomMiB(m_nSrcSize)}));
    // What the list shows while no burner is chosen.
    m_pDeviceCombo->setPlaceholderText(LangText(L"LBL_ChooseBurner_Caption"));
}

void InsertDiscDialog::InitialInsertDiscDialog()
{
    InitialCaption();
    m_burners = BurnerNames();
    m_pDeviceCombo->addItems(m_burners);
    m_pDeviceCombo->setCurrentIndex(m_nDeviceIndex);
    m_imgInfo = GetImage(L"/images/info1.png", m_rcInfo);
}

void InsertDiscDialog::FollowBurnerList()
{
    const QStringList now = BurnerNames();
    m_nDeviceIndex = FollowBurner(m_burners, m_nDeviceIndex, now);
    m_burners = now;
    m_pDeviceCombo->clear();
    m_pDeviceCombo->addItems(m_burners);
    m_pDeviceCombo->setCurrentIndex(m_nDeviceIndex);
    if (m_nDeviceIndex < 0 && !m_burners.isEmpty())
        cboxChange->setChecked(true); // enables the list through OnStateChanged
}

QImage InsertDiscDialog::GetImage(const wchar_t *name, QRectF &sourceRect)
{
    return LoadAppImage(m_szAppPath, name, sourceRect);
}

void InsertDiscDialog::paintEvent(QPaintEvent *)
{
    if (m_imgInfo.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QRectF(20, 95, 22, 22), m_imgInfo, m_rcInfo);
}

void InsertDiscDialog::OnDeviceChanged(int index)
{
    m_nDeviceIndex = index;
}

void InsertDiscDialog::OnStateChanged(int state)
{
    m_pDeviceCombo->setEnabled(state == Qt::Checked);
}

void InsertDiscDialog::OnOK()
{
    MESendMessage(m_hProgressWnd, MSG_INSERT_DISC_OK, kDRParamIndx, m_nDeviceIndex);
}

void InsertDiscDialog::OnCancel()
{
    MESendMessageNoParam(m_hProgressWnd, MSG_INSERT_DISC_CANCEL);
}

void InsertDiscDialog::reject()
{
    QDialog::reject();
    OnCancel();
}
