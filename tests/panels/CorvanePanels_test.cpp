// Panel-driven burns and erases against virtual burners: the setup panels confirmed or cancelled
// as a user would, the progress panels running the burn or erase to its end, the flags and the
// panel messages across the delegate calls, erasing by device index and the erase status.
#include "DiscJobTestSupport.h"

#include "AutoreleasePool.h"
#include "CorvanePrivate.h"
#include "DRBurn.h"
#include "DRErase.h"
#include "DRNotificationCenter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

namespace
{

void EnsureWidgetsApplication()
{
    static int argc = 1;
    static char name[] = "corvane_panels_test";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QApplication(argc, argv); // lives for the whole test program
}

// Acts on the next modal dialog as soon as it is up, from the event loop that runs it.
class ModalDriver
{
  public:
    using Action = std::function<void(QDialog *)>;

    explicit ModalDriver(Action action) : m_action(std::move(action))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            m_timer.stop();
            m_seen = dialog->objectName().toStdString();
            m_action(dialog);
        });
        m_timer.start();
    }
    // The object name of the dialog acted on, "" when none came up.
    const std::string &seen() const { return m_seen; }

  private:
    Action m_action;
    QTimer m_timer;
    std::string m_seen;
};

void press(QDialog *dialog, QDialogButtonBox::StandardButton which)
{
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    ASSERT_NE(buttons, nullptr);
    QPushButton *button = buttons->button(which);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    button->click();
}

// Confirms a setup panel with the burner named burner chosen; more sets the options first.
ModalDriver::Action confirmWith(const std::string &burner, std::function<void(QDialog *)> more = {})
{
    return [burner, more](QDialog *dialog) {
        auto *list = dialog->findChild<QComboBox *>(QStringLiteral("burnerList"));
        ASSERT_NE(list, nullptr);
        const int index = list->findText(QString::fromStdString(burner));
        ASSERT_GE(index, 0) << burner << " is not offered";
        list->setCurrentIndex(index);
        if (more)
            more(dialog);
        press(dialog, QDialogButtonBox::Ok);
    };
}

ModalDriver::Action cancel()
{
    return [](QDialog *dialog) { press(dialog, QDialogButtonBox::Cancel); };
}

template <typename T> void setOption(QDialog *dialog, const char *name, bool on)
{
    auto *option = dialog->findChild<T *>(QString::fromLatin1(name));
    ASSERT_NE(option, nullptr) << name;
    option->setChecked(on);
}

// A window that records the panel messages with the burning flag at the moment each arrives.
class PanelMessages
{
  public:
    struct Message {
        uint32_t number;
        int32_t param;
        int burning;
    };

    PanelMessages()
    {
        m_target = MEGetWindowTarget(&m_window);
        const EventTypeSpec specs[] = {{MSG_BURN_PANEL_BEGIN, kDREventKind},
                                       {MSG_BURN_PANEL_END, kDREventKind}};
        MEInstallEventHandler(m_target, &PanelMessages::handle, 2, specs, this, nullptr);
        CVSetMsgHwnd(m_target);
    }
    std::vector<Message> messages;

  private:
    static int32_t handle(EventRef event, void *self)
    {
        static_cast<PanelMessages *>(self)->messages.push_back(
            {MEGetEventClass(event), MEGetMessageParam(event, kDRParamWPAM), CVIsBurning(nullptr)});
        return 1;
    }
    QObject m_window;
    WindowRef m_target = nullptr;
};

// A small folder laid out like a DVD-Video.
void makeVideoFolder(const std::string &folder)
{
    for (const char *name : {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_1.VOB"})
        ASSERT_TRUE(WriteFile(folder + "/VIDEO_TS/" + name, std::string(70000, name[4])));
}

bool holdsIsoImage(const std::string &file)
{
    const std::string data = ReadFile(file);
    return data.size() > 32774 && data.compare(32769, 5, "CD001") == 0;
}

bool anyPanelShown()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName().endsWith(QLatin1String("Panel")))
            return true;
    return false;
}

// Writes the image of folder with genisoimage.
void makeImage(const std::string &folder, const std::string &image)
{
    QProcess p;
    p.start(QStringLiteral("genisoimage"),
            {QStringLiteral("-quiet"), QStringLiteral("-J"), QStringLiteral("-o"),
             QString::fromStdString(image), QString::fromStdString(folder)});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0);
}

class PanelTest : public DiscJobTest
{
  protected:
    void SetUp() override
    {
        EnsureWidgetsApplication();
        DiscJobTest::SetUp();
    }
    void TearDown() override
    {
        // Panels of a failed test must not outlive it.
        EXPECT_TRUE(WaitFor([] { return !anyPanelShown(); }));
        DiscJobTest::TearDown();
    }
};

// ---- The setup panel not confirmed, and the arguments refused before any panel ----

TEST_F(PanelTest, CancelledSetupPanelsAnswerMinus10AndKeepWhatTheObjectHeld)
{
    addBurner("A", "", "DVD+RW");
    const int a = listen(1);
    makeVideoFolder(work / "job");
    makeImage(work / "job", work / "job.iso");

    // Something to keep: an erase and a burn held by the library's object.
    ASSERT_EQ(CVEraseDiscEx(a, nullptr, 1), 0);
    const std::shared_ptr<DRErase> erase = g_pCorvane->getEraseObj();
    ASSERT_TRUE(WaitFor([&] { return erase->isFinished(); }));
    const std::shared_ptr<DRBurn> heldBurn = DRBurn::create(CVCopyDRDevice(a));
    g_pCorvane->setBurnObj(heldBurn);

    const struct {
        const char *name;
        std::function<int()> call;
    } cases[] = {
        {"CVBurnFolder", [&] { return CVBurnFolder(0, nullptr, "JOB", (work / "job").c_str()); }},
        {"CVBurnImageFile",
         [&] { return CVBurnImageFile(0, nullptr, (work / "job.iso").c_str()); }},
        {"CVEraseDisc", [] { return CVEraseDisc(0, nullptr); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PanelMessages messages;
        ModalDriver driver(cancel());
        EXPECT_EQ(c.call(), -10);
        EXPECT_NE(driver.seen().find("SetupPanel"), std::string::npos) << driver.seen();
        EXPECT_FALSE(anyPanelShown()) << "no progress panel after a cancelled setup";
        EXPECT_EQ(g_pCorvane->getBurnObj(), heldBurn);
        EXPECT_EQ(g_pCorvane->getEraseObj(), erase);
        EXPECT_EQ(CVIsBurning(nullptr), 0);
        EXPECT_EQ(CVIsErasing(nullptr), 0);
        EXPECT_TRUE(messages.messages.empty());
    }
    DR_BurnStatus status{};
    EXPECT_EQ(CVGetBurnStatus(nullptr, &status), 1) << "the burn held before is still reported";
    EXPECT_EQ(status.eState, BURN_STATE_NONE);
}

TEST_F(PanelTest, MissingArgumentsAndFoldersAreRefusedWithoutAPanel)
{
    addBurner("A", "");
    listen(1);
    const std::string missing = work / "no-such-folder";
    const struct {
        const char *name;
        std::function<int()> call;
        int expected;
    } cases[] = {
        {"no volume name", [&] { return CVBurnFolder(0, nullptr, nullptr, missing.c_str()); }, -1},
        {"no folder", [] { return CVBurnFolder(0, nullptr, "JOB", nullptr); }, -1},
        {"missing folder", [&] { return CVBurnFolder(0, nullptr, "JOB", missing.c_str()); }, -2},
        {"no image path", [] { return CVBurnImageFile(0, nullptr, nullptr); }, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ModalDriver driver(cancel());
        EXPECT_EQ(c.call(), c.expected);
        QCoreApplication::processEvents();
        EXPECT_EQ(driver.seen(), "") << "no setup panel is shown";
        EXPECT_EQ(g_pCorvane->getBurnObj(), nullptr);
    }
}

// ---- Confirmed panel burns ----

TEST_F(PanelTest, FolderBurnRunsThroughTheProgressPanelToTheChosenBurner)
{
    addBurner("A", "");
    addBurner("B", "");
    listen(2);
    makeVideoFolder(work / "job");
    // Messages go to the window named last, not to one named before it.
    PanelMessages earlier;
    PanelMessages messages;

    ModalDriver driver(
        confirmWith("B", [](QDialog *d) { setOption<QCheckBox>(d, "ejectBox", false); }));
    ASSERT_EQ(CVBurnFolder(12345, nullptr, "MY\xC3MOVIE", (work / "job").c_str()), 0);
    EXPECT_EQ(driver.seen(), "DRBurnSetupPanel");
    EXPECT_EQ(CVIsBurning(nullptr), 1) << "the progress panel has begun";
    const std::shared_ptr<DRBurn> burn = g_pCorvane->getBurnObj();
    ASSERT_NE(burn, nullptr);
    EXPECT_TRUE(burn->properties().discAtOnce);
    EXPECT_TRUE(burn->properties().verify);
    EXPECT_FALSE(burn->properties().eject);
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].number, uint32_t(MSG_BURN_PANEL_BEGIN));
    EXPECT_EQ(messages.messages[0].param, 0);
    EXPECT_EQ(messages.messages[0].burning, 1);

    ASSERT_TRUE(WaitFor([&] { return messages.messages.size() == 2; }, 60000));
    EXPECT_EQ(messages.messages[1].number, uint32_t(MSG_BURN_PANEL_END));
    EXPECT_EQ(messages.messages[1].param, 0);
    EXPECT_EQ(messages.messages[1].burning, 0);
    EXPECT_TRUE(earlier.messages.empty());
    EXPECT_EQ(CVIsBurning(nullptr), 0);
    EXPECT_FALSE(anyPanelShown());

    DR_BurnStatus status{};
    ASSERT_EQ(CVGetBurnStatus(nullptr, &status), 1);
    EXPECT_EQ(status.eState, BURN_STATE_DONE);
    EXPECT_TRUE(holdsIsoImage(medium("B"))) << "burnt to B, left in the burner";
    EXPECT_EQ(ReadFile(medium("A")), "") << "A was not chosen";
    const std::string image = ReadFile(medium("B"));
    EXPECT_EQ(image.compare(32768 + 40, 7, "MYCMOVI"), 0) << "the masked volume name";

    EXPECT_EQ(log.count("burn begin."), 1u);
    EXPECT_EQ(log.count("Burn finished fine"), 1u);
    EXPECT_EQ(log.count("burn end."), 1u);
    // The observer of the folder burn saw it end and stopped observing it.
    EXPECT_TRUE(WaitFor(
        [&] { return log.count("==========DRStatusStateKey==========: DRStatusStateDone") == 1; }));
    EXPECT_TRUE(
        WaitFor([] { return DRNotificationCenter::currentRunLoopCenter()->observerCount() == 0; }));
}

TEST_F(PanelTest, ImageBurnIsEjectedAndFailedBurnStillEndsThePanel)
{
    addBurner("Blank", "");
    addBurner("Written", std::string(4096, 'x'));
    const int first = listen(2);
    makeVideoFolder(work / "job");
    makeImage(work / "job", work / "job.iso");
    PanelMessages messages;

    {
        ModalDriver driver(confirmWith("Blank"));
        ASSERT_EQ(CVBurnImageFile(-7, nullptr, (work / "job.iso").c_str()), 0);
        ASSERT_TRUE(WaitFor([] { return CVIsBurning(nullptr) == 0; }, 60000));
    }
    const std::string image = ReadFile(work / "job.iso");
    const std::string written = ReadFile(ejected("Blank"));
    ASSERT_GE(written.size(), image.size()) << "ejected when done, as the panel's default";
    EXPECT_EQ(written.compare(0, image.size(), image), 0);
    EXPECT_EQ(log.count("Burn finished fine"), 1u);
    EXPECT_EQ(log.count("==========DRStatusStateKey==========: DRStatusStateDone"), 0u)
        << "an image burn is not observed";

    // A written disc cannot take the burn: the panel ends, the failure is only logged.
    {
        ModalDriver driver(confirmWith("Written"));
        ASSERT_EQ(CVBurnImageFile(first, nullptr, (work / "job.iso").c_str()), 0);
        ASSERT_TRUE(WaitFor([] { return CVIsBurning(nullptr) == 0; }, 60000));
    }
    DR_BurnStatus status{};
    ASSERT_EQ(CVGetBurnStatus(nullptr, &status), 1);
    EXPECT_EQ(status.eState, BURN_STATE_FAILED);
    EXPECT_EQ(ReadFile(medium("Written")).size(), 4096u);
    const std::regex failed("The burn failed \\(.+\\)!");
    size_t failures = 0;
    for (const std::string &line : log.lines())
        failures += std::regex_match(line, failed);
    EXPECT_EQ(failures, 1u);
    ASSERT_EQ(messages.messages.size(), 4u);
    EXPECT_EQ(messages.messages[3].number, uint32_t(MSG_BURN_PANEL_END));
}

TEST_F(PanelTest, StopOnTheProgressPanelAbortsTheBurn)
{
    addBurner("Slow", "");
    burners.putFile("Slow", "speed", "1000\n"); // kilobytes per second: the write lasts seconds
    listen(1);
    ASSERT_TRUE(WriteFile(work / "big/VIDEO_TS/VTS_01_1.VOB", std::string(8 << 20, 'v')));
    PanelMessages messages;

    ModalDriver driver(confirmWith("Slow"));
    ASSERT_EQ(CVBurnFolder(0, nullptr, "JOB", (work / "big").c_str()), 0);
    const std::shared_ptr<DRBurn> burn = g_pCorvane->getBurnObj();
    ASSERT_TRUE(WaitFor([&] { return burn->status().state == kDRStatusStateTrackWrite; }));
    QPushButton *stop = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("DRBurnProgressPanel") && w->isVisible())
            stop = w->findChild<QPushButton *>(QStringLiteral("panelButton"));
    ASSERT_NE(stop, nullptr);
    stop->click();

    ASSERT_TRUE(WaitFor([&] { return messages.messages.size() == 2; }, 20000));
    EXPECT_EQ(messages.messages[1].number, uint32_t(MSG_BURN_PANEL_END));
    DR_BurnStatus status{};
    ASSERT_EQ(CVGetBurnStatus(nullptr, &status), 1);
    EXPECT_EQ(status.eState, BURN_STATE_FAILED);
    EXPECT_EQ(log.count("Burn finished fine"), 0u);
    // The burner can be erased right after the aborted burn.
    burners.putFile("Slow", "type", "DVD+RW\n");
    ASSERT_EQ(CVEraseDiscEx(0, nullptr, 1), 0);
    const std::shared_ptr<DRErase> erase = g_pCorvane->getEraseObj();
    ASSERT_TRUE(WaitFor([&] { return erase->isFinished(); }));
    EXPECT_EQ(erase->status().state, kDRStatusStateDone) << erase->status().error.toStdString();
}

// The descriptors open in this process, all of them and those that name a track's in-memory
// files (the sort list and genisoimage's messages). Qt's pooled threads, which its raster engine
// starts as it needs them (up to one per core) and which end only after half a minute idle, hold
// an event descriptor each; they are ended first, so that the count holds only what the burns
// and the rest of the program keep open.
struct Descriptors {
    size_t all = 0;
    size_t ofTracks = 0;
};

Descriptors openDescriptors()
{
    QThreadPool::globalInstance()->waitForDone();
    Descriptors d;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        ++d.all;
        d.ofTracks += target.rfind("/memfd:genisoimage-", 0) == 0;
    }
    return d;
}

TEST_F(PanelTest, FolderBurnsOnAThreadWithoutAPoolCloseTheirTracks)
{
    addBurner("A", "");
    addBurner("B", "");
    addBurner("C", "");
    listen(3);
    makeVideoFolder(work / "job");
    // This thread keeps no pool, as the GUI thread of the program: the library's pool goes.
    CVUninit_burner();
    ASSERT_EQ(AutoreleasePool::innermostCount(), 0u);

    // A track holds its sort list open while it lives.
    {
        AutoreleasePool *pool = CVInitAutoReleasePool();
        ASSERT_NE(
            CreateTrackWithFolder(QStringLiteral("JOB"), QString::fromStdString(work / "job")),
            nullptr);
        EXPECT_EQ(openDescriptors().ofTracks, 1u);
        AutoreleasePool::release(pool);
        EXPECT_EQ(openDescriptors().ofTracks, 0u);
    }

    Corvane *own = CVCreateCorvane();
    size_t settled = 0; // the count after the first burn, once panels and libburn are set up
    for (const char *burner : {"A", "B", "C"}) {
        SCOPED_TRACE(burner);
        {
            ModalDriver driver(confirmWith(burner));
            ASSERT_EQ(CVBurnFolder(0, own, "JOB", (work / "job").c_str()), 0);
            ASSERT_TRUE(WaitFor([&] { return CVIsBurning(own) == 0; }, 60000));
        }
        const std::shared_ptr<DRBurn> burn = own->getBurnObj();
        ASSERT_NE(burn, nullptr);
        EXPECT_EQ(burn->status().state, kDRStatusStateDone) << burn->status().error.toStdString();
        // The burn closes what it opened before it reads as finished, and the panel ends after
        // that: nothing of it is left to settle.
        const Descriptors open = openDescriptors();
        EXPECT_EQ(open.ofTracks, 0u) << "closed once the burn is done";
        if (!settled)
            settled = open.all;
        EXPECT_EQ(open.all, settled) << "descriptors open now and after the first burn";
    }
    CVDestroyCorvane(own);
}

// ---- Erases ----

TEST_F(PanelTest, EraseDiscPanelErasesTheChosenRewritableDiscOfItsObject)
{
    addBurner("RW", std::string(10000, 'd'), "DVD-RW");
    listen(1);
    PanelMessages messages;
    Corvane *own = CVCreateCorvane();

    ModalDriver driver(
        confirmWith("RW", [](QDialog *d) { setOption<QRadioButton>(d, "completeButton", true); }));
    ASSERT_EQ(CVEraseDisc(0, own), 0);
    EXPECT_EQ(driver.seen(), "DREraseSetupPanel");
    EXPECT_EQ(CVIsErasing(own), 1);
    EXPECT_EQ(CVIsErasing(nullptr), 0) << "the flag belongs to the panel's delegate";
    ASSERT_NE(own->getEraseObj(), nullptr);
    EXPECT_EQ(own->getEraseObj()->eraseType(), DREraseType::Complete);
    EXPECT_EQ(g_pCorvane->getEraseObj(), nullptr);

    ASSERT_TRUE(WaitFor([&] { return CVIsErasing(own) == 0; }, 20000));
    EXPECT_FALSE(anyPanelShown());
    EXPECT_EQ(ReadFile(medium("RW")), "") << "erased to a blank disc";
    DR_EraseStatus status{};
    EXPECT_EQ(CVGetEraseStatus(own, &status), 1);
    EXPECT_EQ(status.eState, ERASE_STATE_DONE);
    EXPECT_EQ(double(status.dPercentComplete), 1.0);
    EXPECT_TRUE(messages.messages.empty()) << "erase panels send no message";
    CVDestroyCorvane(own);
}

} // namespace
