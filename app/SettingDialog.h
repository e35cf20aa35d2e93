// The settings dialog: the buffer folder for burn jobs and the interface language. Choices are
// made on working copies; OK stores both, Cancel loads the stored language again.
#ifndef DUPLICATOR_SETTINGDIALOG_H
#define DUPLICATOR_SETTINGDIALOG_H

#include <QDialog>
#include <QImage>
#include <QRectF>

#include "PathBuffers.h"
#include "ui_SettingDialog.h"

class QComboBox;
class QLineEdit;
class QPaintEvent;

class SettingDialog : public QDialog, public Ui_SettingDialog
{
    Q_OBJECT

  public:
    // nSrcSize: the current source's size in MiB (0 without a source). Run it with exec().
    SettingDialog(QWidget *parent, int nSrcSize);
    ~SettingDialog() override;

    void InitialSettingDialog();
    void InitialCaption();
    // The picture at the application directory followed by name ("/images/..."); sourceRect
    // becomes its whole area (empty when the file cannot be read).
    QImage GetImage(const wchar_t *name, QRectF &sourceRect);

  public slots:
    void OnSetBuffDirectory();
    void OnLanActivated(const QString &text);
    void OnOK();
    void OnCancel();

    // Cancel, Escape and the window's close button: the dialog closes as Cancel closes it, with
    // the stored language loaded again.
    void reject() override;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    QLineEdit *m_pBufferEdit;
    QComboBox *m_pLanCombo;
    int m_nSrcSize;
    // The buffer folder OK stores; empty: leave the stored one.
    wchar_t m_szBufferPath[kPathBufferChars];
    // The language OK stores, at most 31 characters; empty: leave the stored one.
    wchar_t m_szLanguage[32];
    wchar_t m_szAppPath[kPathBufferChars];
    QImage m_imgInfo; // the info picture that paintEvent draws, read once
    QRectF m_rcInfo;
};

#endif
