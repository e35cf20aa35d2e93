// startup-bench: how long the program takes to put its main window on screen and how much memory
// it holds then, against a bare QMainWindow in the same program. Time the whole process from
// outside, for example with /usr/bin/time -v:
//
//   startup-bench              starts as duplicator does and quits once the main window is painted
//   startup-bench --bare       the same for a bare QMainWindow of the same size: the yardstick
//   startup-bench --grab FILE  as the first, and saves the painted window to FILE (PNG)
//
// Each run prints the milliseconds from the start of main to the first paint.
#include "MainWindow.h"
#include "StartUp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace
{

QElapsedTimer g_clock;

// Quits the event loop right after the watched window's first paint (saving its picture first
// when asked to).
class FirstPaint : public QObject
{
  public:
    FirstPaint(QWidget *window, const char *grabFile) : m_window(window), m_grabFile(grabFile)
    {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, m_window, [this] {
                std::printf("painted after %lld ms\n", static_cast<long long>(g_clock.elapsed()));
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
    if (argc > 2 && std::strcmp(argv[1], "--grab") == 0)
        grabFile = argv[2];
    FirstPaint *watch = nullptr;
    const int result = RunProgram(argc, argv, [&watch, grabFile](MainWindow *window) {
        watch = new FirstPaint(window, grabFile);
    });
    delete watch;
    return result;
}
