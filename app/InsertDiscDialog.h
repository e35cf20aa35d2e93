// The small dialog that asks for a blank disc, shows the job's size with the kind of disc it
// needs and lets the user pick another burner. It answers the burn progress dialog while it is
// closing: MSG_INSERT_DISC_OK with the chosen device index, or MSG_INSERT_DISC_CANCEL.
#ifndef DUPLICATOR_INSERTDISCDIALOG_H
#define DUPLICATOR_INSERTDISCDIALOG_H

#include <QDialog>
#include <QImage>
#include <QRectF>
#include <QStringList>

#include <stdint.h>

#include "MessageEvent.h"
#include "PathBuffers.h"
#include "ui_InsertDiscDialog.h"

class QComboBox;

class InsertDiscDialog : public QDialog, public Ui_InsertDiscDialog
{
    Q_OBJECT

  public:
    // progressWindow receives the answer; deviceIndex is preselected; sizeMiB is the job's size.
    InsertDiscDialog(QWidget *parent, WindowRef progressWindow, int deviceIndex, int sizeMiB);

    void InitialCaption();
    void InitialInsertDiscDialog();

    // After a burner came or went: the list shows the burners as Corvane lists them now, the
    // chosen one still chosen at its new place; when it went, none is chosen (Ok then sends -1)
    // and the list is opened for a new choice.
    void FollowBurnerList();

    // The picture at the application folder followed by name; sourceRect becomes its bounds,
    // empty when nothing could be loaded.
    QImage GetImage(const wchar_t *name, QRectF &sourceRect);

    // Cancel, Escape and the window's close button: the dialog closes, then answers
    // MSG_INSERT_DISC_CANCEL, so that the job waiting for a disc goes on.
    void reject() override;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private slots:
    void OnDeviceChanged(int index);
    void OnStateChanged(int state);
    void OnOK();
    void OnCancel();

  private:
    QComboBox *m_pDeviceCombo = nullptr;
    int32_t m_nDeviceIndex = -1;
    int32_t m_nSrcSize = 0;
    WindowRef m_hProgressWnd = nullptr;
    QStringList m_burners; // the burners the list shows, by name
    wchar_t m_szAppPath[kPathBufferChars] = {};
    QImage m_imgInfo; // the info picture that paintEvent draws, read once
    QRectF m_rcInfo;
};

#endif
