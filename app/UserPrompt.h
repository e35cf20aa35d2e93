// Every message box and folder chooser of the program goes through these functions, so that the
// tests can answer them without a person (SetPromptAnswerer). Without an answerer the real Qt
// dialogs run.
#ifndef DUPLICATOR_USERPROMPT_H
#define DUPLICATOR_USERPROMPT_H

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

struct PromptRequest {
    enum Kind { Notice, Question, Folder };
    Kind kind;
    QWidget *parent;                      // the window or dialog that asks
    QString text;                         // the message (empty for Folder)
    QMessageBox::StandardButtons buttons; // Ok for a notice
};

// A notice: Information icon, empty title, the text (plain text, never markup) and the one button
// Ok (no default button).
void ShowNotice(QWidget *parent, const QString &text);

// A question or choice box: Information icon, no title, the text and the given standard buttons,
// run modally. parent is the window or dialog that asks: the box is its child, centred on it and
// kept above it, never a window of its own on the screen. Returns the button pressed
// (QMessageBox::NoButton when the box was closed).
QMessageBox::StandardButton AskQuestion(QWidget *parent, const QString &text,
                                        QMessageBox::StandardButtons buttons);

// The folder chooser: empty caption, empty start folder, folders only, links not resolved.
// Returns the chosen folder, or an empty text when the chooser was cancelled.
QString ChooseFolder(QWidget *parent);

// Test seam. The answerer sees each request in place of a dialog: for Notice and Question it
// returns the button pressed (a QMessageBox::StandardButton value), for Folder it fills *folder
// (leave it empty to cancel). An empty function restores the real dialogs.
using PromptAnswerer = std::function<int(const PromptRequest &request, QString *folder)>;
void SetPromptAnswerer(PromptAnswerer answerer);

#endif
