// What the job-dialog tests share: one application with the real libraries (language texts,
// the copy engine, Corvane's device listener over virtual burners), a stand-in xdg-open that
// records its argument, answers for the message boxes, and a driver that runs a modal dialog
// while a script of steps acts on it.
#ifndef DUPLICATOR_TESTS_DIALOGTESTKIT_H
#define DUPLICATOR_TESTS_DIALOGTESTKIT_H

#include <QMessageBox>
#include "Wide.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace kit
{

// The engine instance that every test borrows, as the main window lends its own.
void *Engine();

// The folder of virtual burners; "A" (device 0) and "B" (device 1) exist from the start.
std::string BurnersDir();
std::string BurnerDir(const std::string &name);
// Empties the burner: no disc, no ejected disc, no capacity or speed limit.
void ResetBurner(const std::string &name);
// Puts a blank disc (an empty disc.img) into the burner.
void InsertBlankDisc(const std::string &name);
// Holds the burner's writing and reading back to that speed, so that a test can act during them.
void SetBurnSpeed(const std::string &name, int kilobytesPerSecond);
// Waits until the device listener lists count burners.
bool WaitForBurnerCount(int count, int timeoutMs = 10000);

// The lines that the stand-in xdg-open wrote, one per run: its single argument.
QStringList XdgOpenRuns();

// The language text of key.
QString Text(const wchar_t *key);

// Polls condition while the event loop runs; false when timeoutMs passed first.
bool WaitUntil(const std::function<bool()> &condition, int timeoutMs);

// The fixture's DVD-Video folder (VIDEO_TS and AUDIO_TS), and a larger copy of it with a large
// VOB, whose copy a CopyHold (CopyHold.h) stops at kLargeCopyHeldAt bytes, well inside that VOB.
std::string DvdSource();
std::string LargeDvdSource();
constexpr uint64_t kLargeCopyHeldAt = 16u << 20;

// With the copy held by a CopyHold: lets it on by one block and says whether a pause, rather than
// the hold or the copy's end, stopped it. The hold is released then, so that a copy resumed later
// runs to its end.
bool CopyPausedWhenLetOn();

// Holds the layout of the next burns while it lives: genisoimage's size run (-print-size), which
// CVBurnFolderEx makes before it records its burn, waits until Release(). The program's
// genisoimage is a stand-in first on PATH that runs the real one, held or not.
class LayoutHold
{
  public:
    LayoutHold();
    ~LayoutHold();
    LayoutHold(const LayoutHold &) = delete;
    LayoutHold &operator=(const LayoutHold &) = delete;
    // A layout waits at the hold now.
    static bool Reached();
    // Lets every layout go on.
    static void Release();
};

// The depth of nested event loops on the calling thread.
int LoopLevel();

// True when every file of folder/VIDEO_TS is inside the disc image with the same bytes.
bool ImageHoldsVideoTs(const std::string &image, const std::string &folder, std::string *why);

// Answers the message boxes in order. Each expected box names its text key and the button the
// user presses; before runs first, while the box is "open". A box that was not expected fails the
// test and is declined (No, Cancel or Ok).
class Prompts
{
  public:
    Prompts();
    ~Prompts();
    Prompts &Expect(const wchar_t *key, QMessageBox::StandardButton answer,
                    std::function<void()> before = {});
    // A box whose whole text is text (a language text with lines under it).
    Prompts &ExpectText(const QString &text, QMessageBox::StandardButton answer,
                        std::function<void()> before = {});
    // Texts of every box shown so far, in order.
    const QStringList &Shown() const { return m_shown; }
    // The lines under the key's text of the last box shown ("" when it has none).
    QString LastCause() const
    {
        const QString last = m_shown.isEmpty() ? QString() : m_shown.last();
        const int end = last.indexOf('\n');
        return end < 0 ? QString() : last.mid(end + 1);
    }
    // Whether every box shown so far had widget as its parent.
    bool AllAskedBy(const QWidget *widget) const;
    int Count(const wchar_t *key) const;
    bool Done() const { return m_expected.empty(); }

  private:
    struct Expected {
        QString text;
        QMessageBox::StandardButton answer;
        std::function<void()> before;
    };
    std::deque<Expected> m_expected;
    QStringList m_shown;
    std::vector<const QWidget *> m_parents;
};

// One step of a script: once ready() holds, act() runs (once), and the script moves on.
struct Step {
    const char *what;
    std::function<bool()> ready;
    std::function<void()> act;
};

// Runs dialog.exec() while the steps run in turn from a 20 ms timer, which also fires inside the
// nested modal loops that the dialog opens. act() must not block: clicks go through Click().
// When the deadline passes first, the test fails with the step it waited for, and every modal
// window is closed so that exec() returns. Returns true when every step ran.
bool RunDialog(QDialog &dialog, std::vector<Step> steps, int deadlineMs = 90000);

// Clicks the button as the user does, from the event loop (the click may open nested loops).
void Click(QWidget *button);
// Notes every distinct value that sample() takes, looking every 20 ms while the event loop runs.
class Recorder
{
  public:
    explicit Recorder(std::function<QString()> sample);
    ~Recorder();
    const QStringList &Seen() const { return m_seen; }

  private:
    struct Private;
    Private *d;
    QStringList m_seen;
};
// Notes every distinct value that sample() takes as the dialog changes what it shows: at the
// start, after each tick of the dialog's own timers (the dialog's slot runs first) and at each
// change of one of its progress bars. Nothing is sampled, so a value that a tick leaves is noted
// however late the tick comes and however soon the dialog closes after it.
class ShownRecorder
{
  public:
    ShownRecorder(QDialog &dialog, std::function<QString()> sample);
    ~ShownRecorder();
    ShownRecorder(const ShownRecorder &) = delete;
    ShownRecorder &operator=(const ShownRecorder &) = delete;
    const QStringList &Seen() const { return m_seen; }

  private:
    void Note();
    std::function<QString()> m_sample;
    QStringList m_seen;
    std::vector<QMetaObject::Connection> m_hooks;
};

// The ways a user ends a dialog: the dialog's cancel button, the Escape key, the window's close
// button, and the Return key, which a running job's dialog ignores. Each acts from the event
// loop, as Click does.
enum class CancelWay { Button, Escape, CloseWindow, Return };
void Cancel(QDialog &dialog, QWidget *cancelButton, CancelWay way);
const char *NameOf(CancelWay way);
inline void PrintTo(CancelWay way, std::ostream *os)
{
    *os << NameOf(way);
}
// The modal dialog on top, when it is of class T.
template <class T> T *TopModal();

} // namespace kit

#include <QApplication>

template <class T> T *kit::TopModal()
{
    return qobject_cast<T *>(QApplication::activeModalWidget());
}

#endif
