/*
 * Qt dialogs that first set up a burn or erase job and then follow it to its end. A setup panel
 * lists the burners and runs modally; once accepted, its subclass builds a DRBurn or DRErase for
 * the chosen burner with the options the panel shows. A progress panel starts the job and polls
 * its status on a timer, showing a state text and a 0–1000 progress bar. At the end it either
 * closes at once, when the delegate handled the end, or shows the end text with a Close button. It
 * can only be closed after the job has ended; closing tells the delegate once, and the panel then
 * deletes itself.
 */
#include "BurnPanels.h"

#include "DRBurn.h"
#include "DRTrack.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>

namespace
{

// Milliseconds between status polls, so a progress panel reads its job about ten times a second.
constexpr int kPollIntervalMs = 100;

// What the panel shows for a burn or erase state.
QString stateText(const std::string &state)
{
    // Several job states share one text: the opening states all read "Preparing..." and the
    // closing states "Closing...".
    static const struct {
        const char *state;
        const char *text;
    } kTexts[] = {
        {kDRStatusStatePreparing, "Preparing..."}, {kDRStatusStateSessionOpen, "Preparing..."},
        {kDRStatusStateTrackOpen, "Preparing..."}, {kDRStatusStateTrackWrite, "Writing..."},
        {kDRStatusStateTrackClose, "Closing..."},  {kDRStatusStateSessionClose, "Closing..."},
        {kDRStatusStateFinishing, "Closing..."},   {kDRStatusStateVerifying, "Verifying..."},
        {kDRStatusStateErasing, "Erasing..."},     {kDRStatusStateDone, "Done"},
        {kDRStatusStateFailed, "Failed"},
    };
    for (const auto &row : kTexts)
        if (state == row.state)
            return QString::fromLatin1(row.text);
    // A state missing from the table gives an empty text, so the label goes blank rather than
    // showing the raw state.
    return QString();
}

// The text of an ended job: its end state and, for a failure, why.
QString endText(const std::string &state, const QString &error)
{
    const QString text = stateText(state);
    // Example: state Failed with error "no medium" reads "Failed: no medium"; with an empty error
    // it reads only "Failed".
    return error.isEmpty() ? text : text + QStringLiteral(": ") + error;
}

} // namespace

bool DRPanelsAvailable()
{
    QCoreApplication *app = QCoreApplication::instance();
    // Panels need a widget application and its own thread; a console-only application or a call
    // from a worker thread gets false, and runSetupPanel then answers 0 without showing anything.
    return qobject_cast<QApplication *>(app) && QThread::currentThread() == app->thread();
}

// ---- Setup panels ----

DRSetupPanel::DRSetupPanel(const std::vector<DRDeviceRef> &burners, const QString &title,
                           const QString &confirmText)
    : m_burners(burners)
{
    setObjectName(QStringLiteral("DRSetupPanel"));
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Burner:"), this));
    m_burnerList = new QComboBox(this);
    m_burnerList->setObjectName(QStringLiteral("burnerList"));
    for (const DRDeviceRef &burner : m_burners)
        m_burnerList->addItem(burner->displayName());
    layout->addWidget(m_burnerList);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setText(confirmText);
    // With no burners the confirm button stays disabled, so the dialog can only be cancelled.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!m_burners.empty());
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_buttons);
}

void DRSetupPanel::addOptions(QWidget *options)
{
    auto *box = static_cast<QVBoxLayout *>(layout());
    // Subclass options go just above the button box, between the burner list and the buttons; this
    // relies on layout() being the QVBoxLayout made in the constructor.
    box->insertWidget(box->indexOf(m_buttons), options);
}

DRDeviceRef DRSetupPanel::chosenBurner() const
{
    const int index = m_burnerList->currentIndex();
    // currentIndex is -1 for an empty combo box, and the range check turns that into null.
    if (index < 0 || index >= static_cast<int>(m_burners.size()))
        return nullptr;
    return m_burners[static_cast<size_t>(index)];
}

int DRSetupPanel::runSetupPanel()
{
    if (!DRPanelsAvailable())
        return 0;
    if (exec() != QDialog::Accepted)
        return 0;
    const DRDeviceRef burner = chosenBurner();
    // Returns 1 only when the dialog was accepted, a burner was chosen and the subclass built its
    // job object; cancelling, having no burner or a failed create all give 0.
    return burner && makeObject(burner) ? 1 : 0;
}

std::unique_ptr<DRBurnSetupPanel>
DRBurnSetupPanel::setupPanel(const std::vector<DRDeviceRef> &burners)
{
    return std::unique_ptr<DRBurnSetupPanel>(new DRBurnSetupPanel(burners));
}

DRBurnSetupPanel::DRBurnSetupPanel(const std::vector<DRDeviceRef> &burners)
    : DRSetupPanel(burners, QStringLiteral("Burn Disc"), QStringLiteral("Burn"))
{
    setObjectName(QStringLiteral("DRBurnSetupPanel"));
    auto *options = new QWidget(this);
    auto *layout = new QVBoxLayout(options);
    layout->setContentsMargins(0, 0, 0, 0);
    // The checkboxes start from a default-constructed DRBurnProperties, so their initial ticks
    // match its verify and eject values.
    const DRBurnProperties defaults;
    m_verify = new QCheckBox(QStringLiteral("Verify burned data"), options);
    m_verify->setObjectName(QStringLiteral("verifyBox"));
    m_verify->setChecked(defaults.verify);
    m_eject = new QCheckBox(QStringLiteral("Eject disc when done"), options);
    m_eject->setObjectName(QStringLiteral("ejectBox"));
    m_eject->setChecked(defaults.eject);
    layout->addWidget(m_verify);
    layout->addWidget(m_eject);
    addOptions(options);
}

bool DRBurnSetupPanel::makeObject(const DRDeviceRef &burner)
{
    m_burn = DRBurn::create(burner);
    if (!m_burn)
        return false;
    // Starts from the burn's current properties and changes only verify and eject, so every other
    // property keeps the value the burn was created with.
    DRBurnProperties properties = m_burn->properties();
    properties.verify = m_verify->isChecked();
    properties.eject = m_eject->isChecked();
    m_burn->setProperties(properties);
    return true;
}

std::unique_ptr<DREraseSetupPanel>
DREraseSetupPanel::setupPanel(const std::vector<DRDeviceRef> &burners)
{
    return std::unique_ptr<DREraseSetupPanel>(new DREraseSetupPanel(burners));
}

DREraseSetupPanel::DREraseSetupPanel(const std::vector<DRDeviceRef> &burners)
    : DRSetupPanel(burners, QStringLiteral("Erase Disc"), QStringLiteral("Erase"))
{
    setObjectName(QStringLiteral("DREraseSetupPanel"));
    auto *options = new QWidget(this);
    auto *layout = new QVBoxLayout(options);
    layout->setContentsMargins(0, 0, 0, 0);
    m_quick = new QRadioButton(QStringLiteral("Quick"), options);
    m_quick->setObjectName(QStringLiteral("quickButton"));
    // Quick is preselected; both radio buttons share the options widget as parent and so exclude
    // each other.
    m_quick->setChecked(true);
    m_complete = new QRadioButton(QStringLiteral("Complete"), options);
    m_complete->setObjectName(QStringLiteral("completeButton"));
    layout->addWidget(m_quick);
    layout->addWidget(m_complete);
    addOptions(options);
}

bool DREraseSetupPanel::makeObject(const DRDeviceRef &burner)
{
    m_erase = DRErase::create(burner);
    if (!m_erase)
        return false;
    // Only a checked Complete button chooses a complete erase; any other state gives a quick one.
    m_erase->setEraseType(m_complete->isChecked() ? DREraseType::Complete : DREraseType::Quick);
    return true;
}

// ---- Progress panels ----

DRProgressPanel::DRProgressPanel(const QString &title)
{
    setWindowTitle(title);
    // progressPanel() creates the panel with new, and it frees itself once a close is accepted.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("stateLabel"));
    m_state->setMinimumWidth(320);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    // A range of 0–1000 gives tenths of a percent; showProgress maps a fraction onto it.
    m_progress->setRange(0, 1000);
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("panelButton"));
    layout->addWidget(m_state);
    layout->addWidget(m_progress);
    layout->addWidget(m_button, 0, Qt::AlignRight);
    // One button serves both phases: before the end it calls the subclass's buttonPressed, and
    // after the end it closes the panel.
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_ended)
            close();
        else
            buttonPressed();
    });
    m_timer = new QTimer(this);
    m_timer->setInterval(kPollIntervalMs);
    connect(m_timer, &QTimer::timeout, this, [this] { poll(); });
}

void DRProgressPanel::startPolling()
{
    show();
    m_timer->start();
}

void DRProgressPanel::showProgress(const QString &stateText, double fraction)
{
    m_state->setText(stateText);
    // The fraction is scaled and rounded, so 0.4567 becomes 457 of 1000.
    m_progress->setValue(static_cast<int>(fraction * 1000.0 + 0.5));
}

void DRProgressPanel::ended(bool delegateHandled, const QString &text)
{
    // Polling stops first so that poll() cannot run again and report the end a second time.
    m_timer->stop();
    m_ended = true;
    // When the delegate handled the end, the panel closes without showing the end text; m_ended is
    // already set, so closeEvent accepts the close.
    if (delegateHandled) {
        close();
        return;
    }
    m_state->setText(text);
    m_button->setText(QStringLiteral("Close"));
    m_button->setEnabled(true);
}

// Escape only closes an ended panel; while the job runs it is ignored.
void DRProgressPanel::reject()
{
    if (m_ended)
        close();
}

void DRProgressPanel::closeEvent(QCloseEvent *event)
{
    // While the job runs, the window's close button and calls to close() are refused, so the panel
    // stays up until the job has ended.
    if (!m_ended) {
        event->ignore();
        return;
    }
    finish();
    event->accept(); // hides the panel, which then deletes itself
}

void DRProgressPanel::finish()
{
    // This guard ensures the delegate hears of the panel's end only once, even if more than one
    // close event arrives.
    if (m_finished)
        return;
    m_finished = true;
    finished();
}

DRBurnProgressPanel *DRBurnProgressPanel::progressPanel()
{
    return new DRBurnProgressPanel;
}

DRBurnProgressPanel::DRBurnProgressPanel() : DRProgressPanel(QStringLiteral("Burning Disc"))
{
    setObjectName(QStringLiteral("DRBurnProgressPanel"));
    button()->setText(QStringLiteral("Stop"));
}

void DRBurnProgressPanel::setDelegate(std::shared_ptr<DRBurnProgressPanelDelegate> delegate)
{
    m_delegate = std::move(delegate);
}

void DRBurnProgressPanel::beginProgressPanelForBurn(const std::shared_ptr<DRBurn> &burn,
                                                    const std::shared_ptr<DRTrack> &track)
{
    m_burn = burn;
    if (m_delegate)
        m_delegate->burnProgressPanelWillBegin(
            {kDRBurnProgressPanelWillBeginNotification, m_burn, nullptr});
    // The burn receives the track before polling starts; with no burn, the first poll ends the
    // panel as failed.
    if (m_burn)
        m_burn->writeLayout(track);
    showProgress(stateText(kDRStatusStatePreparing), 0.0);
    startPolling();
}

void DRBurnProgressPanel::poll()
{
    // Without a job, the panel ends as Failed at the first tick and passes null to the delegate as
    // the job.
    if (!m_burn) {
        ended(m_delegate && m_delegate->burnProgressPanelBurnDidFinish(this, nullptr),
              stateText(kDRStatusStateFailed));
        return;
    }
    // Finished is asked first: the job sets its last state before it reads as finished, so the
    // snapshot taken after it holds the end state and error.
    const bool finished = m_burn->isFinished();
    const DRBurnStatusSnapshot status = m_burn->status();
    showProgress(stateText(status.state), status.percentComplete);
    if (!finished)
        return;
    // Stop is disabled at the end; ended() enables the button again as Close unless the delegate
    // handled the end.
    button()->setEnabled(false);
    const bool handled =
        m_delegate && m_delegate->burnProgressPanelBurnDidFinish(this, m_burn.get());
    ended(handled, endText(status.state, status.error));
}

void DRBurnProgressPanel::buttonPressed()
{
    // Abort only asks the job to stop, and the panel keeps polling until the job reads as
    // finished; the disabled button keeps a second abort from being sent.
    if (m_burn)
        m_burn->abort();
    button()->setEnabled(false);
}

void DRBurnProgressPanel::finished()
{
    if (m_delegate)
        m_delegate->burnProgressPanelDidFinish(
            {kDRBurnProgressPanelDidFinishNotification, m_burn, nullptr});
}

DREraseProgressPanel *DREraseProgressPanel::progressPanel()
{
    return new DREraseProgressPanel;
}

DREraseProgressPanel::DREraseProgressPanel() : DRProgressPanel(QStringLiteral("Erasing Disc"))
{
    setObjectName(QStringLiteral("DREraseProgressPanel"));
    // The erase panel offers no stop: its button is disabled while the erase runs and becomes
    // Close in ended().
    button()->setText(QStringLiteral("Close"));
    button()->setEnabled(false);
}

void DREraseProgressPanel::setDelegate(std::shared_ptr<DREraseProgressPanelDelegate> delegate)
{
    m_delegate = std::move(delegate);
}

void DREraseProgressPanel::beginProgressPanelForErase(const std::shared_ptr<DRErase> &erase)
{
    m_erase = erase;
    if (m_delegate)
        m_delegate->eraseProgressPanelWillBegin(
            {kDREraseProgressPanelWillBeginNotification, nullptr, m_erase});
    if (m_erase)
        m_erase->start();
    showProgress(stateText(kDRStatusStatePreparing), 0.0);
    startPolling();
}

void DREraseProgressPanel::poll()
{
    if (!m_erase) {
        ended(m_delegate && m_delegate->eraseProgressPanelEraseDidFinish(this, nullptr),
              stateText(kDRStatusStateFailed));
        return;
    }
    // Finished is asked first: the job sets its last state before it reads as finished, so the
    // snapshot taken after it holds the end state and error.
    const bool finished = m_erase->isFinished();
    const DREraseStatusSnapshot status = m_erase->status();
    showProgress(stateText(status.state), status.percentComplete);
    if (!finished)
        return;
    const bool handled =
        m_delegate && m_delegate->eraseProgressPanelEraseDidFinish(this, m_erase.get());
    ended(handled, endText(status.state, status.error));
}

// Pressing does nothing here, since the button stays disabled until the end, when the shared click
// handler closes the panel instead.
void DREraseProgressPanel::buttonPressed() {}

void DREraseProgressPanel::finished()
{
    if (m_delegate)
        m_delegate->eraseProgressPanelDidFinish(
            {kDREraseProgressPanelDidFinishNotification, nullptr, m_erase});
}
