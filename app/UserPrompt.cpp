/*
 * Sends each notice, question and folder choice to the answerer set by SetPromptAnswerer or, when
 * none is set, to a modal Qt dialog. The answerer lives in one function-local static, so every
 * call sees the latest one set, and an empty function brings the dialogs back.
 */
#include "UserPrompt.h"

#include <QFileDialog>
#include <QWidget>

namespace
{

PromptAnswerer &answerer()
{
    static PromptAnswerer a;
    return a;
}

} // namespace

void SetPromptAnswerer(PromptAnswerer a)
{
    answerer() = std::move(a);
}

void ShowNotice(QWidget *parent, const QString &text)
{
    if (answerer()) {
        answerer()({PromptRequest::Notice, parent, text, QMessageBox::Ok}, nullptr);
        return;
    }
    // A notice may name a file: its name is shown as it is, never read as markup.
    QMessageBox box(QMessageBox::Information, QString(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QMessageBox::StandardButton AskQuestion(QWidget *parent, const QString &text,
                                        QMessageBox::StandardButtons buttons)
{
    // The answerer's int is cast straight to a button, so it must return a
    // QMessageBox::StandardButton value.
    if (answerer())
        return static_cast<QMessageBox::StandardButton>(
            answerer()({PromptRequest::Question, parent, text, buttons}, nullptr));
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Information);
    box.setText(text);
    box.setStandardButtons(buttons);
    const int result = box.exec();
    return static_cast<QMessageBox::StandardButton>(result);
}

QString ChooseFolder(QWidget *parent)
{
    if (answerer()) {
        QString folder;
        // folder stays empty unless the answerer fills it, which reads as a cancel.
        answerer()({PromptRequest::Folder, parent, QString(), QMessageBox::NoButton}, &folder);
        return folder;
    }
    return QFileDialog::getExistingDirectory(
        parent, QString(), QString(), QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}
