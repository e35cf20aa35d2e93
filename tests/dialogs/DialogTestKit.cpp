/*
 * Builds one shared test world per program: a temporary root with virtual burner folders A and B,
 * xdg-open and genisoimage scripts put first on PATH, one QApplication, the language texts and one
 * engine, all reached through world(). The kit functions derive every burner file, the xdg-open
 * log and the layout gate from that root. Prompts installs a prompt answerer that matches each
 * message box against a queue of expected texts. RunDialog runs a modal dialog while a 20 ms timer
 * walks a script of steps, under a deadline that unwinds every modal loop; Recorder and
 * ShownRecorder keep the distinct values of a sample.
 */
#include "DialogTestKit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "CopyHold.h"
#include "Corvane.h"
#include "DvdFixture.h"
#include "Language.h"
#include "Log.h"
#include "Melquist.h"
#include "TextHelpers.h"
#include "UserPrompt.h"

namespace fs = std::filesystem;

namespace
{

// State shared by the environment and every kit function; root must be set by
// DialogEnvironment::SetUp before any path helper runs, since they all dereference it.
struct World {
    std::unique_ptr<TempDir> root;
    std::unique_ptr<QApplication> app;
    // Handle from MQCreate, handed out by Engine() and given back to MQDestroy in TearDown.
    void *engine = nullptr;
    // Path of the folder LargeDvdSource builds; empty until its first call.
    std::string largeSource;
};

World &world()
{
    // A function-local static, so the World is built on first use and not during static
    // initialisation of other files.
    static World w;
    return w;
}

// While this file exists, genisoimage's size runs wait (the stand-in genisoimage of SetUp).
std::string LayoutGate()
{
    return world().root->path() + "/layout.hold";
}

// Sets up the application once for the whole test program and takes it down at the end.
class DialogEnvironment : public testing::Environment
{
  public:
    void SetUp() override
    {
        std::setlocale(LC_ALL, "C.UTF-8");
        World &w = world();
        w.root = std::make_unique<TempDir>("duplicator-dialogs");
        const std::string root = w.root->path();

        fs::create_directories(root + "/burners/A");
        fs::create_directories(root + "/burners/B");
        // Both the burner root and the config home live under the temporary root, so each run
        // starts with empty settings and just the two burner folders made above.
        setenv("DUPLICATOR_VIRTUAL_BURNERS", (root + "/burners").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);

        // xdg-open found first on PATH: it notes its one argument and ends.
        WriteFile(root + "/bin/xdg-open",
                  "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + root + "/xdg-open.log\"\n");
        fs::permissions(root + "/bin/xdg-open", fs::perms::owner_all);
        // genisoimage found first on PATH: the real one, whose size run waits while the layout
        // hold is on (LayoutHold).
        const std::string genisoimage =
            QStandardPaths::findExecutable(QStringLiteral("genisoimage")).toStdString();
        // Without the real genisoimage the script has nothing to exec, so SetUp stops here.
        ASSERT_FALSE(genisoimage.empty());
        // The script waits only on -print-size runs while the gate file exists: it touches
        // gate.reached so LayoutHold::Reached can see a waiting layout, polls every 10 ms until
        // the gate is gone, then execs the real binary with all its arguments.
        WriteFile(root + "/bin/genisoimage", "#!/bin/sh\n"
                                             "if [ \"$1\" = -print-size ] && [ -e '" +
                                                 LayoutGate() +
                                                 "' ]; then\n"
                                                 "  : > '" +
                                                 LayoutGate() +
                                                 ".reached'\n"
                                                 "  while [ -e '" +
                                                 LayoutGate() +
                                                 "' ]; do sleep 0.01; done\n"
                                                 "fi\n"
                                                 "exec '" +
                                                 genisoimage + "' \"$@\"\n");
        fs::permissions(root + "/bin/genisoimage", fs::perms::owner_all);
        const char *path = std::getenv("PATH");
        // The script folder goes first so both scripts shadow the installed tools; when PATH is
        // unset, /usr/bin:/bin follows it.
        setenv("PATH", (root + "/bin:" + (path ? path : "/usr/bin:/bin")).c_str(), 1);

        // Static because QApplication keeps referring to argc and argv for its whole life, which
        // outlasts SetUp.
        static int argc = 1;
        static char name[] = "dialogs_test";
        static char *argv[] = {name, nullptr};
        w.app = std::make_unique<QApplication>(argc, argv);

        const std::wstring binDir = Wide(std::getenv("DUPLICATOR_BIN_DIR"));
        SetAppPath(binDir.c_str());
        MLInit(binDir.c_str());
        MLLoadLanguageResByName(L"English");

        // The engine is made after the language texts are loaded and the listener is started last;
        // SetUp then waits up to the default 10 s until both virtual burners are listed.
        w.engine = MQCreate();
        CVInit_listener();
        ASSERT_TRUE(kit::WaitForBurnerCount(2));
    }

    // Undoes SetUp in reverse: engine, burner and listener, language texts, the application, and
    // last the temporary root with every file under it.
    void TearDown() override
    {
        World &w = world();
        MQDestroy(w.engine);
        w.engine = nullptr;
        CVUninit_burner();
        CVUninit_listener();
        MLClose();
        w.app.reset();
        w.root.reset();
    }
};

// Registered during static initialisation so gtest runs SetUp before the first test and TearDown
// after the last; gtest owns the environment object.
const testing::Environment *const environment =
    testing::AddGlobalTestEnvironment(new DialogEnvironment);

// Picks the first declining button a box offers, in the order No, Cancel, Ok: Yes|No gives No, Ok
// alone gives Ok, and a box with none of them gets NoButton.
QMessageBox::StandardButton Decline(QMessageBox::StandardButtons buttons)
{
    for (QMessageBox::StandardButton b : {QMessageBox::No, QMessageBox::Cancel, QMessageBox::Ok})
        if (buttons & b)
            return b;
    return QMessageBox::NoButton;
}

} // namespace

namespace kit
{

void *Engine()
{
    return world().engine;
}

std::string BurnersDir()
{
    return world().root->path() + "/burners";
}

std::string BurnerDir(const std::string &name)
{
    return BurnersDir() + "/" + name;
}

void ResetBurner(const std::string &name)
{
    // fs::remove returns false for a missing file rather than throwing, so resetting an empty
    // burner does nothing.
    for (const char *file : {"/disc.img", "/ejected.img", "/capacity", "/speed"})
        fs::remove(BurnerDir(name) + file);
}

void InsertBlankDisc(const std::string &name)
{
    WriteFile(BurnerDir(name) + "/disc.img", "");
}

void SetBurnSpeed(const std::string &name, int kilobytesPerSecond)
{
    // Written as decimal with a trailing newline: 2048 becomes "2048\n".
    WriteFile(BurnerDir(name) + "/speed", std::to_string(kilobytesPerSecond) + "\n");
}

bool WaitForBurnerCount(int count, int timeoutMs)
{
    // An equality test, so more burners than count keeps waiting until the timeout.
    return WaitUntil([count] { return CVGetDRDeviceCount() == count; }, timeoutMs);
}

QStringList XdgOpenRuns()
{
    const QString log = QString::fromStdString(ReadFile(world().root->path() + "/xdg-open.log"));
    // Empty parts are dropped, so the log's trailing newline adds no entry.
    return log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString Text(const wchar_t *key)
{
    return LangText(key);
}

bool WaitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one already true returns at once even with
    // timeoutMs 0; each round runs up to 20 ms of events so timers and queued slots keep firing.
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

std::string DvdSource()
{
    return DvdFixturePath();
}

std::string LargeDvdSource()
{
    World &w = world();
    // Built on the first call and reused by every later test of the program.
    if (w.largeSource.empty()) {
        const std::string dir = w.root->path() + "/large/LARGE_DVD";
        fs::create_directories(dir);
        fs::copy(DvdFixturePath(), dir, fs::copy_options::recursive);
        // A third title set's worth of data, copied last.
        WritePatternFile(dir + "/VIDEO_TS/VTS_03_1.VOB", 64u << 20, 3);
        w.largeSource = dir;
    }
    return w.largeSource;
}

bool CopyPausedWhenLetOn()
{
    // The order matters: step on one block, wait for the copy to stop again, then release so a
    // later resume is not held; only MQ_TEST_PAUSED gives true.
    CopyHold::StepOn();
    const int still = CopyHold::WaitStill();
    CopyHold::Release();
    return still == MQ_TEST_PAUSED;
}

LayoutHold::LayoutHold()
{
    WriteFile(LayoutGate(), "");
}

LayoutHold::~LayoutHold()
{
    // Released on destruction, so a test that fails early still lets waiting layouts go on.
    Release();
}

bool LayoutHold::Reached()
{
    // Both must exist: the marker counts only while the gate is still in place.
    return fs::exists(LayoutGate()) && fs::exists(LayoutGate() + ".reached");
}

void LayoutHold::Release()
{
    // The gate goes first so the waiting script leaves its loop, then the marker so Reached turns
    // false.
    fs::remove(LayoutGate());
    fs::remove(LayoutGate() + ".reached");
}

int LoopLevel()
{
    return QThread::currentThread()->loopLevel();
}

bool ImageHoldsVideoTs(const std::string &image, const std::string &folder, std::string *why)
{
    // Checks only the entries directly in VIDEO_TS; the first file that times out or differs sets
    // why and ends the check.
    for (const auto &entry : fs::directory_iterator(folder + "/VIDEO_TS")) {
        const std::string name = entry.path().filename().string();
        QProcess isoinfo;
        // isoinfo -J -i image -x path writes that file's bytes from the image's Joliet tree to
        // stdout.
        isoinfo.start(QStringLiteral("isoinfo"),
                      {QStringLiteral("-J"), QStringLiteral("-i"), QString::fromStdString(image),
                       QStringLiteral("-x"), QString::fromStdString("/VIDEO_TS/" + name)});
        if (!isoinfo.waitForFinished(60000)) {
            *why = "isoinfo did not end for " + name;
            return false;
        }
        const QByteArray onDisc = isoinfo.readAllStandardOutput();
        // Compares whole contents; why reports the byte count isoinfo gave back.
        if (onDisc.toStdString() != ReadFile(entry.path().string())) {
            *why = name + " differs on the disc (" + std::to_string(onDisc.size()) + " bytes)";
            return false;
        }
    }
    return true;
}

Prompts::Prompts()
{
    // While this Prompts lives, every box is recorded with its parent before matching, so Shown
    // and AllAskedBy include unexpected boxes too.
    SetPromptAnswerer([this](const PromptRequest &request, QString *) -> int {
        m_shown << request.text;
        m_parents.push_back(request.parent);
        // A failure box may name its cause on a line under the key's text.
        if (m_expected.empty() || (m_expected.front().text != request.text &&
                                   !request.text.startsWith(m_expected.front().text + '\n'))) {
            // An unmatched box leaves the queue as it is, so later expected boxes can still match.
            ADD_FAILURE() << "unexpected message box: " << request.text.toStdString();
            return Decline(request.buttons);
        }
        // Popped before before() runs, so a box opened from inside before() is matched against the
        // next expectation.
        Expected next = std::move(m_expected.front());
        m_expected.pop_front();
        if (next.before)
            next.before();
        return next.answer;
    });
}

Prompts::~Prompts()
{
    // The answerer is cleared first, then every expectation still queued is reported.
    SetPromptAnswerer({});
    for (const Expected &e : m_expected)
        ADD_FAILURE() << "message box never shown: " << e.text.toStdString();
}

Prompts &Prompts::Expect(const wchar_t *key, QMessageBox::StandardButton answer,
                         std::function<void()> before)
{
    return ExpectText(LangText(key), answer, std::move(before));
}

Prompts &Prompts::ExpectText(const QString &text, QMessageBox::StandardButton answer,
                             std::function<void()> before)
{
    m_expected.push_back({text, answer, std::move(before)});
    return *this;
}

// True when no box was shown at all.
bool Prompts::AllAskedBy(const QWidget *widget) const
{
    for (const QWidget *parent : m_parents)
        if (parent != widget)
            return false;
    return true;
}

int Prompts::Count(const wchar_t *key) const
{
    // Counts as the answerer matches: the exact text, or the text followed by a line break, so
    // "Fail\nreason" counts for "Fail" but "Failing" does not.
    const QString text = LangText(key);
    int n = 0;
    for (const QString &shown : m_shown)
        n += shown == text || shown.startsWith(text + '\n');
    return n;
}

bool RunDialog(QDialog &dialog, std::vector<Step> steps, int deadlineMs)
{
    size_t next = 0;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        // At most one step per 20 ms tick, strictly in order; a step whose ready() stays false
        // holds back all later ones.
        if (next < steps.size() && steps[next].ready()) {
            // next advances before act runs, so an act that opens a nested loop, where this timer
            // keeps ticking, is not run again.
            Step &step = steps[next++];
            if (step.act)
                step.act();
        }
    });
    // Set only by the deadline, which tells a timeout apart from a dialog that closed early.
    bool late = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        late = true;
        ADD_FAILURE() << "deadline passed waiting for: "
                      << (next < steps.size() ? steps[next].what : "the dialog to close");
        driver.stop();
        // Unwind every modal loop, innermost first, without the dialogs' own questions.
        while (QWidget *top = QApplication::activeModalWidget()) {
            auto *modal = qobject_cast<QDialog *>(top);
            if (!modal)
                break;
            modal->done(QDialog::Rejected);
            if (modal == &dialog)
                break;
        }
        dialog.done(QDialog::Rejected);
    });
    driver.start();
    deadline.start(deadlineMs);
    dialog.exec();
    driver.stop();
    deadline.stop();
    // Only when the dialog closed on its own; a passed deadline has already named the step.
    if (!late && next < steps.size())
        ADD_FAILURE() << "the dialog closed before: " << steps[next].what;
    // With an empty step list, true whenever the dialog ends before the deadline.
    return !late && next == steps.size();
}

void Click(QWidget *button)
{
    QPointer<QWidget> target(button);
    // The zero-delay shot returns to the caller first and clicks from the event loop; a deleted
    // button or one that is not a QAbstractButton is skipped.
    QTimer::singleShot(0, [target] {
        if (auto *b = qobject_cast<QAbstractButton *>(target.data()))
            b->click();
    });
}

struct Recorder::Private {
    QTimer timer;
};

Recorder::Recorder(std::function<QString()> sample) : d(new Private)
{
    // Sampled at construction, so Seen() is never empty and last() is always valid.
    m_seen << sample();
    QObject::connect(&d->timer, &QTimer::timeout, [this, sample] {
        const QString now = sample();
        // Only changes are kept: samples A, A, B, A give A, B, A.
        if (m_seen.last() != now)
            m_seen << now;
    });
    d->timer.start(20);
}

Recorder::~Recorder()
{
    delete d;
}

ShownRecorder::ShownRecorder(QDialog &dialog, std::function<QString()> sample)
    : m_sample(std::move(sample))
{
    m_seen << m_sample();
    // Only timers and progress bars that exist at construction are hooked.
    for (QTimer *timer : dialog.findChildren<QTimer *>())
        m_hooks.push_back(QObject::connect(timer, &QTimer::timeout, [this] { Note(); }));
    for (QProgressBar *bar : dialog.findChildren<QProgressBar *>())
        m_hooks.push_back(QObject::connect(bar, &QProgressBar::valueChanged, [this] { Note(); }));
}

ShownRecorder::~ShownRecorder()
{
    // Disconnected here because the lambdas capture this and the dialog may outlive the recorder.
    for (const QMetaObject::Connection &hook : m_hooks)
        QObject::disconnect(hook);
}

void ShownRecorder::Note()
{
    const QString now = m_sample();
    if (m_seen.last() != now)
        m_seen << now;
}

const char *NameOf(CancelWay way)
{
    switch (way) {
    case CancelWay::Button:
        return "Button";
    case CancelWay::Escape:
        return "Escape";
    case CancelWay::CloseWindow:
        return "CloseWindow";
    case CancelWay::Return:
        return "Return";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

void Cancel(QDialog &dialog, QWidget *cancelButton, CancelWay way)
{
    // Guarded so a dialog that is gone by the time the queued key or close runs is not touched.
    QPointer<QDialog> target(&dialog);
    switch (way) {
    case CancelWay::Button:
        Click(cancelButton);
        break;
    case CancelWay::Escape:
    case CancelWay::Return: {
        const Qt::Key key = way == CancelWay::Escape ? Qt::Key_Escape : Qt::Key_Return;
        // keyClick sends press and release to the dialog itself, from the event loop.
        QTimer::singleShot(0, [target, key] {
            if (target)
                QTest::keyClick(target.data(), key);
        });
        break;
    }
    case CancelWay::CloseWindow:
        QTimer::singleShot(0, [target] {
            if (target)
                target->close();
        });
        break;
    }
}

} // namespace kit
