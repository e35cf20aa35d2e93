// The setup and progress panels of panel-driven burns and erases, small Qt dialogs.
//
// A setup panel runs modally: the user picks a burner from the list given to it and the options
// (verification and ejection for a burn, quick or complete for an erase); once confirmed it makes
// the burn or erase for that burner. A progress panel shows a running burn or erase: it starts the
// job when it begins, shows its state and fraction done, and tells its delegate when it begins,
// when the job has ended and when it has finished (closed). A progress panel deletes itself once
// finished; it holds its delegate and its job until then.
//
// Panels need the application object of Qt Widgets (QApplication) and run on its thread; without
// one a setup panel does not run and answers 0.
#ifndef DUPLICATOR_BURNPANELS_H
#define DUPLICATOR_BURNPANELS_H

#include "DRDevice.h"
#include "DRErase.h"
#include "DRNotification.h"

#include <QDialog>

#include <memory>
#include <vector>

class DRBurn;
class DRTrack;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

// Names of the notifications that the progress panels hand their delegates.
inline constexpr char kDRBurnProgressPanelWillBeginNotification[] =
    "DRBurnProgressPanelWillBeginNotification";
inline constexpr char kDRBurnProgressPanelDidFinishNotification[] =
    "DRBurnProgressPanelDidFinishNotification";
inline constexpr char kDREraseProgressPanelWillBeginNotification[] =
    "DREraseProgressPanelWillBeginNotification";
inline constexpr char kDREraseProgressPanelDidFinishNotification[] =
    "DREraseProgressPanelDidFinishNotification";

class DRBurnProgressPanel;
class DREraseProgressPanel;

class DRBurnProgressPanelDelegate
{
  public:
    virtual ~DRBurnProgressPanelDelegate() = default;
    virtual void burnProgressPanelWillBegin(const DRNotification &notification) = 0;
    virtual void burnProgressPanelDidFinish(const DRNotification &notification) = 0;
    // True: the delegate has dealt with the end of the burn and the panel closes at once;
    // false: the panel shows how the burn ended until the user closes it.
    virtual bool burnProgressPanelBurnDidFinish(DRBurnProgressPanel *panel, DRBurn *burn) = 0;
};

class DREraseProgressPanelDelegate
{
  public:
    virtual ~DREraseProgressPanelDelegate() = default;
    virtual void eraseProgressPanelWillBegin(const DRNotification &notification) = 0;
    virtual void eraseProgressPanelDidFinish(const DRNotification &notification) = 0;
    virtual bool eraseProgressPanelEraseDidFinish(DREraseProgressPanel *panel, DRErase *erase) = 0;
};

// The burner list and confirm / cancel buttons that both setup panels share.
class DRSetupPanel : public QDialog
{
  public:
    // 1 when the user confirmed and the burn or erase for the chosen burner was made, else 0.
    int runSetupPanel();
    DRDeviceRef chosenBurner() const;

  protected:
    DRSetupPanel(const std::vector<DRDeviceRef> &burners, const QString &title,
                 const QString &confirmText);
    // Makes the job for the chosen burner; false when none can be made.
    virtual bool makeObject(const DRDeviceRef &burner) = 0;
    void addOptions(QWidget *options);

  private:
    std::vector<DRDeviceRef> m_burners;
    QComboBox *m_burnerList = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};

class DRBurnSetupPanel : public DRSetupPanel
{
  public:
    static std::unique_ptr<DRBurnSetupPanel> setupPanel(const std::vector<DRDeviceRef> &burners);
    // The burn for the burner and options chosen; null before a confirmed run.
    std::shared_ptr<DRBurn> burnObject() const { return m_burn; }

  private:
    explicit DRBurnSetupPanel(const std::vector<DRDeviceRef> &burners);
    bool makeObject(const DRDeviceRef &burner) override;

    QCheckBox *m_verify = nullptr;
    QCheckBox *m_eject = nullptr;
    std::shared_ptr<DRBurn> m_burn;
};

class DREraseSetupPanel : public DRSetupPanel
{
  public:
    static std::unique_ptr<DREraseSetupPanel> setupPanel(const std::vector<DRDeviceRef> &burners);
    std::shared_ptr<DRErase> eraseObject() const { return m_erase; }

  private:
    explicit DREraseSetupPanel(const std::vector<DRDeviceRef> &burners);
    bool makeObject(const DRDeviceRef &burner) override;

    QRadioButton *m_quick = nullptr;
    QRadioButton *m_complete = nullptr;
    std::shared_ptr<DRErase> m_erase;
};

// State label, progress bar and one button that both progress panels share. The panel polls its
// job ten times a second.
class DRProgressPanel : public QDialog
{
  protected:
    explicit DRProgressPanel(const QString &title);
    void startPolling();
    void showProgress(const QString &stateText, double fraction);
    // Called after the job has ended: closes the panel, or shows text and waits for the user.
    void ended(bool delegateHandled, const QString &text);
    virtual void poll() = 0;
    virtual void finished() = 0; // the panel closes for good
    virtual void buttonPressed() = 0;
    QPushButton *button() const { return m_button; }

    void reject() override; // Escape and the close box end only a panel whose job has ended
    void closeEvent(QCloseEvent *event) override;

  private:
    void finish();

    QLabel *m_state = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_button = nullptr;
    QTimer *m_timer = nullptr;
    bool m_ended = false;
    bool m_finished = false;
};

class DRBurnProgressPanel : public DRProgressPanel
{
  public:
    // A new panel, shown by beginProgressPanelForBurn.
    static DRBurnProgressPanel *progressPanel();
    void setDelegate(std::shared_ptr<DRBurnProgressPanelDelegate> delegate);
    // Tells the delegate, shows the panel and starts writing track with burn; returns at once.
    void beginProgressPanelForBurn(const std::shared_ptr<DRBurn> &burn,
                                   const std::shared_ptr<DRTrack> &track);

  private:
    DRBurnProgressPanel();
    void poll() override;
    void finished() override;
    void buttonPressed() override; // Stop asks the burn to abort

    std::shared_ptr<DRBurnProgressPanelDelegate> m_delegate;
    std::shared_ptr<DRBurn> m_burn;
};

class DREraseProgressPanel : public DRProgressPanel
{
  public:
    static DREraseProgressPanel *progressPanel();
    void setDelegate(std::shared_ptr<DREraseProgressPanelDelegate> delegate);
    void beginProgressPanelForErase(const std::shared_ptr<DRErase> &erase);

  private:
    DREraseProgressPanel();
    void poll() override;
    void finished() override;
    void buttonPressed() override; // an erase cannot be stopped: the button closes an ended panel

    std::shared_ptr<DREraseProgressPanelDelegate> m_delegate;
    std::shared_ptr<DRErase> m_erase;
};

// Whether panels can be shown on the calling thread (a QApplication exists and this is its thread).
bool DRPanelsAvailable();

#endif
