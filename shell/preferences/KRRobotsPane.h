#pragma once

#include <QWidget>

class KRLocalModelSwitch;
class KRModelDownloader;
class QCheckBox;
class QLabel;
class QProgressBar;

// The Preferences' AI pane: the account's AI setting on the service (always the
// current account's, whichever account the General pane shows), read again from
// the service whenever the pane comes forward, and the switch of the on-device
// model, whose state lives in a KRLocalModelSwitch.
class KRRobotsPane : public QWidget
{
    Q_OBJECT

public:
    explicit KRRobotsPane(QWidget* parent = nullptr);

    KRLocalModelSwitch& localModel() const { return *m_localModel; }

    // The pane came forward: the machine and the account's setting are read again.
    void paneWillShow();
    // The application became active; `paneShown`: this pane is the one shown.
    void applicationDidBecomeActive(bool paneShown);

    // The account's AI setting
    void setupRobotsGlobalSettings();
    void refreshRobotsGlobalSettingsFromServer();
    void aiGlobalCheckboxChecked();
    bool isRobotsGlobalSpinning() const;

    // The local model's checkbox was clicked.
    void aiCheckboxChecked();
    // Diagnostics: asks the local model what colour the sky is and logs the answer.
    void testPrompt();

    QCheckBox* robotsGlobalCheckbox() const { return m_robotsGlobalCheckbox; }
    QCheckBox* robotsCheckbox() const { return m_robotsCheckbox; }
    QLabel* robotsStatusField() const { return m_robotsStatusField; }
    QProgressBar* downloadModelProgressBar() const { return m_downloadModelProgressBar; }
    QLabel* downloadModelStatusField() const { return m_downloadModelStatusField; }
    QLabel* downloadModelRemainingField() const { return m_downloadModelRemainingField; }
    KRModelDownloader* robotsController() const;

private:
    void showLocalModel();

    KRLocalModelSwitch* m_localModel = nullptr;
    QCheckBox* m_robotsGlobalCheckbox = nullptr;
    QProgressBar* m_robotsGlobalSpinner = nullptr;
    QCheckBox* m_robotsCheckbox = nullptr;
    QLabel* m_robotsStatusField = nullptr;
    QProgressBar* m_downloadModelProgressBar = nullptr;
    QLabel* m_downloadModelStatusField = nullptr;
    QLabel* m_downloadModelRemainingField = nullptr;
};
