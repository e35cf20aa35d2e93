// startup-bench: how long the program takes to put its main window on screen and how much memory
// it holds then, against a bare QMainWindow in the same program. Time the whole process from
// outside, for example with /usr/bin/time -v:
//
//   startup-bench              starts as duplicator does and quits once the main window is painted
//   startup-bench --bare       the same for a bare QMainWindow of the same size: the yardstick
//   startup-bench --grab FILE [SOURCE [FOLDER]]
//                              as the first, and saves the painted window to FILE (PNG); with
//                              SOURCE (and FOLDER) it first takes them as the user's choice of
//                              source (and destination folder): the README's screenshots
//   startup-bench --grab-dialogs PROGRESS QUESTION SOURCE
//                              as the first, then runs a burn job's progress dialog on SOURCE
//                              (copying into a temporary job folder), saves it to PROGRESS, presses
//                              its cancel button and saves the question that asks to QUESTION;
//                              answering Yes ends the job and the program
//
// Each run prints the milliseconds from the start of main to the first paint.
#include "DVDprogDialog.h"
#include "MainWindow.h"
#include "Melquist.h"
#include "StartUp.h"
#include "UserPrompt.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

namespace
{

QElapsedTimer g_clock;

// Makes the choices of a user in the main window: the source, then the destination folder.
void Choose(MainWindow *window, const QStringList &folders)
{
    auto answers = std::make_shared<std::deque<QString>>(folders.begin(), folders.end());
    SetPromptAnswerer([answers](const PromptRequest &request, QString *folder) {
        if (request.kind == PromptRequest::Folder && !answers->empty()) {
            *folder = answers->front();
            answers->pop_front();
        }
        return int(QMessageBox::Ok);
    });
    emit window->cmbSrc->activated(1);
    if (folders.size() > 1) {
        const int folderEntry = window->cmbDst->count() - 1;
        window->cmbDst->setCurrentIndex(folderEntry);
        emit window->cmbDst->activated(folderEntry);
        window->pbtnDst->click();
    }
    SetPromptAnswerer(nullptr);
}

// Quits the event loop once the watched window has been painted (after saving its picture when
// asked to).
class FirstPaint : public QObject
{
  public:
    FirstPaint(QWidget *window, const char *grabFile, int grabDelayMs = 0)
        : m_window(window), m_grabFile(grabFile), m_grabDelayMs(grabDelayMs)
    {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            std::printf("painted after %lld ms\n", static_cast<long long>(g_clock.elapsed()));
            QTimer::singleShot(m_grabDelayMs, m_window, [this] {
                if (m_grabFile && !m_window->grab().save(QString::fromLocal8Bit(m_grabFile), "PNG"))
                    std::fprintf(stderr, "cannot save %s\n", m_grabFile);
                QApplication::quit();
            });
        }
        return false;
    }

  private:
    QWidget *m_window;
    const char *m_grabFile;
    int m_grabDelayMs;
    bool m_seen = false;
};

// Saves the widget as it is painted now; false when the file cannot be written.
bool Save(QWidget *widget, const char *file)
{
    if (widget->grab().save(QString::fromLocal8Bit(file), "PNG"))
        return true;
    std::fprintf(stderr, "cannot save %s\n", file);
    return false;
}

// The burn job's progress dialog over the main window, grabbed while it copies, then its cancel
// question, grabbed and answered Yes; then the program quits.
void GrabDialogs(MainWindow *window, const char *progressFile, const char *questionFile,
                 const QString &source)
{
    QTemporaryDir job;
    void *engine = MQCreate();
    const std::wstring src = source.toStdWString();
    const std::wstring name = source.mid(source.lastIndexOf('/') + 1).toStdWString();
    const std::wstring jobPath = job.path().toStdWString();
    auto *dialog =
        new DVDprogDialog(window, src.c_str(), jobPath.c_str(), name.c_str(), -1, engine);
    QTimer::singleShot(500, dialog, [dialog, progressFile, questionFile] {
        Save(dialog, progressFile);
        QTimer::singleShot(500, [questionFile] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                Save(box, questionFile);
                box->button(QMessageBox::Yes)->click();
            }
        });
        dialog->pbtnCancel->click(); // the question runs until the timer above answers it
    });
    dialog->exec();
    delete dialog;
    MQDestroy(engine);
    QApplication::quit();
}

int RunBare(int argc, char **argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setFixedSize(394, 438);
    FirstPaint watch(&window, nullptr);
    window.show();
    application.exec();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    g_clock.start();
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0)
        return RunBare(argc, argv);
    if (argc > 4 && std::strcmp(argv[1], "--grab-dialogs") == 0) {
        const QString source = QString::fromLocal8Bit(argv[4]);
        return RunProgram(argc, argv, [&](MainWindow *window) {
            QTimer::singleShot(300, window, [=] { GrabDialogs(window, argv[2], argv[3], source); });
        });
    }
    const char *grabFile = nullptr;
    QStringList choices;
    if (argc > 2 && std::strcmp(argv[1], "--grab") == 0) {
        grabFile = argv[2];
        for (int i = 3; i < argc && i < 5; ++i)
            choices << QString::fromLocal8Bit(argv[i]);
    }
    FirstPaint *watch = nullptr;
    const int result = RunProgram(argc, argv, [&](MainWindow *window) {
        // With choices to make, the burners that are there get a moment to be announced first.
        watch = new FirstPaint(window, grabFile, choices.isEmpty() ? 0 : 500);
        if (!choices.isEmpty())
            QTimer::singleShot(300, window, [window, choices] { Choose(window, choices); });
    });
    delete watch;
    return result;
}
