// The about window: product line, support address and home page (both clickable), company line
// and logo. Its texts are fetched once, when it is made.
#ifndef DUPLICATOR_ABOUTFORM_H
#define DUPLICATOR_ABOUTFORM_H

#include <QDialog>

#include "ui_AboutForm.h"

class AboutForm : public QDialog, public Ui_AboutForm
{
    Q_OBJECT

  public:
    // Not shown by the constructor; the creator shows it and deletes it.
    explicit AboutForm(QWidget *parent);
    ~AboutForm() override;
};

#endif
