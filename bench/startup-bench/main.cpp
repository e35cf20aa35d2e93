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
//
// Each run prints the milliseconds from the start of main to the first paint.
#include "MainWindow.h"
#include "StartUp.h"
#include "UserPrompt.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPixmap>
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
