// The progress dialog of a copy into a folder: starts the copy engine on the job, follows its
// progress messages, asks before cancelling (the copy is paused meanwhile) and, once the copy has
// succeeded, offers to open the destination folder.
#ifndef DUPLICATOR_FOLDERPROGDIALOG_H
#define DUPLICATOR_FOLDERPROGDIALOG_H

#include <QDialog>

#include <stdint.h>

#include "MessageEvent.h"
#include "PathBuffers.h"
#include "ui_FolderprogDialog.h"

class QTimer;

class FolderprogDialog : public QDialog, public Ui_FolderprogDialog
{
    Q_OBJECT

  public:
    // destination is an existing folder; engine is borrowed and never freed here. The copy starts
    // at once, so it already runs when the caller calls exec().
    FolderprogDialog(QWidget *parent, const wchar_t *source, const wchar_t *destination,
                     void *engine);
    ~FolderprogDialog() override;

    void InitialCaption();
    void InitialFolderprogDialog();

    // The copy engine's messages; returns 1 for every event.
    static int32_t EventHandler(EventRef event, void *userData);

    // Escape and the window's close button: the same as Cancel, with its question, so that no
    // copy goes on for a window that is gone.
    void reject() override;
    // Return (the off-area button box's Ok) closes the dialog only once the copy is done.
    void accept() override;

  private slots:
    void OnCancel();
    void OnOpen();
    void Update();

  private:
    void CloseDialog();

    void *m_hCopyEngine = nullptr;
    int32_t m_bFinished = 0;
    wchar_t m_szSrcPath[kPathBufferChars];
    wchar_t m_szDstPath[kPathBufferChars];
    QTimer *m_pTimer = nullptr;
};

#endif
