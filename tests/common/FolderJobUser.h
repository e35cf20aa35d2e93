// Plays the user of a folder job in its progress dialog: once the copy is done (Open offered and
// the bar full) it closes the dialog; any other dialog is recorded and rejected. Made just before
// start is pressed; past the deadline it rejects the dialog, so that a test never hangs.
#ifndef DUPLICATOR_TESTS_FOLDERJOBUSER_H
#define DUPLICATOR_TESTS_FOLDERJOBUSER_H

#include "FolderprogDialog.h"
#include "TestApp.h"

#include <QStringList>

class FolderJobUser
{
  public:
    explicit FolderJobUser(int deadlineMs)
        : m_driver([this](QWidget *dialog) { step(dialog); }, deadlineMs)
    {
    }

    bool Copied() const { return m_copied; }
    const QStringList &OtherDialogs() const { return m_otherDialogs; }
    bool TimedOut() const { return m_driver.TimedOut(); }

  private:
    void step(QWidget *dialog)
    {
        if (auto *copy = qobject_cast<FolderprogDialog *>(dialog)) {
            if (copy->pbtnOpen->isVisible() && copy->pbarProgress->value() == 100) {
                m_copied = true;
                copy->pbtnCancel->click();
            }
        } else if (auto *other = qobject_cast<QDialog *>(dialog)) {
            m_otherDialogs.append(other->objectName());
            other->reject();
        }
    }

    bool m_copied = false;
    QStringList m_otherDialogs;
    testapp::ModalDriver m_driver; // last: it calls step() once running
};

#endif
