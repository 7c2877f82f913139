#pragma once

#include <memory>
#include <optional>

#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include "platform/HttpError.h"
#include "shell/accounts/KRAccount.h"
#include "shell/preferences/KRWordpressController.h"

class KRModelDownloader;
class KRXMLRPCParser;
class KRAccountsCollectionView;
class QAction;
class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateTime;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QToolButton;
struct Notification;

// The Preferences window, four panes switched by its toolbar.
// - General: the signed-in accounts, whose settings the window shows and edits
//   (`selectedAccount`, not necessarily the current account), with "+" to add
//   one and Remove Account; the account's publishing choice (the hosted blog or
//   an external weblog, with the website check that finds how to sign in to it
//   and, for a WordPress weblog, the post format and category given to every
//   post); the text size of the service's pages; the Day One journal.
// - Notes: whether notes are also written as files, and the notes key shown as
//   text and a QR code, or saved to a file.
// - Backups: the automatic backups, followed through the settings they write and
//   "QBBackupDidUpdate".
// - AI: the account's AI setting on the service (always the current account),
//   and the on-device model: switching it on downloads its files (with
//   progress), switching it off cancels a download and deletes them.
// A message banner above the panes confirms changes.
class KRPreferencesController : public QMainWindow
{
    Q_OBJECT

public:
    struct CategoryTerm
    {
        QString name;
        qlonglong termID = 0;
        bool operator==(const CategoryTerm&) const = default;
    };

    // What a website check found on the weblog's home page.
    struct Discovery
    {
        enum class Kind { None, XMLRPC, Micropub };
        Kind kind = Kind::None;
        QString rsdURL; // the first "EditURI" link, for XML-RPC
    };

    enum class Pane { General, Notes, Backups, Robots };

    explicit KRPreferencesController(QWidget* parent = nullptr);
    ~KRPreferencesController() override;

    // The text-size menu's titles and the sizes they stand for, in menu order.
    static QList<std::pair<QString, qlonglong>> textSizes();
    // What the companion notes app reads from the QR code.
    static QByteArray notesKeyPayload(const QString& key);
    // The QR code of `payload` (error correction "H"), one pixel per module with
    // a quiet zone around it; a null image when it cannot be made.
    static QImage qrCodeImage(const QByteArray& payload);
    // The backups' "Last backup: ..." or "Next backup: ..." line.
    static QString localizedBackupDateString(const QDateTime& date);
    // The host named by the Backups help text, and where its link leads.
    static QString blogArchiveSiteURL();

    // Panes
    void showGeneralPane();
    void showNotesPane();
    void showBackupPane();
    void showRobotsPane();
    Pane currentPane() const { return m_currentPane; }

    // How a weblog's home page is signed in to: "EditURI" wins over "micropub".
    static Discovery discoveryForHomePage(const QByteArray& body, const QString& pageURL);
    // The category terms of a "wp.getTerms" answer, in order; structs without a
    // "name" or a numeric "term_id" are skipped; a fault or anything else gives none.
    // Names are decoded from the HTML escaping the weblog keeps them in.
    static QList<CategoryTerm> categoryTermsFromResponse(const KRXMLRPCParser& parser);
    // The titles of the post-format menu, sent as the WordPress post format.
    static QStringList postFormatTitles();

    // Accounts
    QList<KRAccount> accounts() const { return m_accounts; }
    KRAccount selectedAccount() const { return m_selectedAccount; }
    void refreshAccounts();
    void selectFirstAccount();
    void showSettingsForAccount(const KRAccount& account);
    void promptNewAccount();
    // Whether the General pane's per-account controls may be used: an account is
    // chosen, and the "+" item is not the one highlighted.
    bool canEditSelectedAccount() const;
    // "KRRemoveAccount" from the accounts list: asks whether to remove the account
    // of the list's current item, then removes it.
    void confirmRemoveAccount();
    void removeAccount(const KRAccount& account);

    // Text size and Day One
    void textSizeChanged();
    void setupDayOneField();
    void dayOneTextDidChange();
    void saveDayOneJournal();

    // Notes
    void setupNotesCheckboxes();
    void folderCheckboxChanged();
    void showNotesFolder();
    void showSecretKey();
    void hideSecretKey();
    bool isShowingSecretKey() const;
    void saveSecretKey();

    // Backups
    void setupBackupCheckboxes();
    void setupBackupRecentsPopup();
    void setupBackupProgressBar();
    void backupsFolderCheckboxChanged();
    void backupsRecentsChanged();
    void cancelBackup();
    void showBackupsFolder();
    void backupDidUpdateNotification(const Notification& notification);
    void updateBackupRecentsEnabled();
    void updateBackupDateField();
    void updateBackupStatus(const QString& status);
    void updateBackupProgressBarWithProgress(std::optional<double> progress, const QString& status);

    // AI
    void setupRobotsGlobalSettings();
    void refreshRobotsGlobalSettingsFromServer();
    void aiGlobalCheckboxChecked();
    void setupRobotsSettings();
    void aiCheckboxChecked();
    void enableLocalRobotsModel();
    void disableLocalRobotsModel();
    void updateRobotsSettings();
    void updateRobotsSettingsIfAllowed();
    bool shouldSkipRobotsSettingsUpdate() const;
    void updateRobotsStatusForEnabledModel();
    void updateRobotsDownloadProgress(bool indeterminate, double progress, const QString& detail);
    void robotsDownloadDidFinish(bool success, bool cancelled, const std::optional<HttpError>& error);
    void hideRobotsDownloadProgress();
    // Diagnostics: asks the local model what colour the sky is and logs the answer.
    void testPrompt();
    // The status line's texts.
    static QString robotsHardwareRequirement();
    static QString robotsStorageRequirement();
    static QString robotsNoModelStore();
    static QString robotsStorageText(quint64 bytes);

    // Banner
    void showMessage(const QString& text);
    QString message() const;
    bool isShowingMessage() const;

    // External weblog
    void setupWebsiteField();
    void websiteTextChanged();
    void websiteReturnButtonPressed();
    void checkWebsite();
    void setHostedBlog();
    void setWordPressBlog();
    void updateRadioButtons();
    void showMenusIfWordPress();
    void setWordPressEnabled(bool enabled);
    void hideWordPressMenus();
    void updateMenus();
    void loadCategories();
    void postFormatChanged();
    void categoryChanged();
    void windowDidBecomeKey();

    // Controls and state, for the window's own code and for tests.
    QAction* paneAction(Pane pane) const;
    KRAccountsCollectionView* accountsList() const { return m_accountsList; }
    QComboBox* textSizePopup() const { return m_textSizePopup; }
    QLineEdit* dayOneJournalNameField() const { return m_dayOneJournalNameField; }
    QToolButton* dayOneReturnButton() const { return m_dayOneReturnButton; }
    QCheckBox* notesFolderCheckbox() const { return m_notesFolderCheckbox; }
    QCheckBox* notesCloudCheckbox() const { return m_notesCloudCheckbox; }
    QLabel* notesCloudReason() const { return m_notesCloudReason; }
    QPushButton* showNotesKeyButton() const { return m_showNotesKeyButton; }
    QLineEdit* notesKeyField() const { return m_notesKeyField; }
    QLabel* qrCodeView() const { return m_qrCodeView; }
    QLabel* qrCodeArrow() const { return m_qrCodeArrow; }
    QLabel* qrCodeInfo() const { return m_qrCodeInfo; }
    QCheckBox* backupFolderCheckbox() const { return m_backupFolderCheckbox; }
    QProgressBar* backupProgressBar() const { return m_backupProgressBar; }
    QLabel* backupDateField() const { return m_backupDateField; }
    QLabel* backupStatusField() const { return m_backupStatusField; }
    QPushButton* backupCancelButton() const { return m_backupCancelButton; }
    QLabel* backupRecentsField() const { return m_backupRecentsField; }
    QComboBox* backupRecentsPopup() const { return m_backupRecentsPopup; }
    QLabel* backupBarHelpField() const { return m_backupBarHelpField; }
    QCheckBox* robotsGlobalCheckbox() const { return m_robotsGlobalCheckbox; }
    bool isRobotsGlobalSpinning() const;
    QCheckBox* robotsCheckbox() const { return m_robotsCheckbox; }
    QLabel* robotsStatusField() const { return m_robotsStatusField; }
    QProgressBar* downloadModelProgressBar() const { return m_downloadModelProgressBar; }
    QLabel* downloadModelStatusField() const { return m_downloadModelStatusField; }
    QLabel* downloadModelRemainingField() const { return m_downloadModelRemainingField; }
    KRModelDownloader* robotsController() const { return m_robotsController.get(); }
    QRadioButton* publishHostedBlog() const { return m_publishHostedBlog; }
    QRadioButton* publishWordPressBlog() const { return m_publishWordPressBlog; }
    QLineEdit* websiteField() const { return m_websiteField; }
    QToolButton* websiteReturnButton() const { return m_websiteReturnButton; }
    QLabel* postFormatField() const { return m_postFormatField; }
    QComboBox* postFormatPopup() const { return m_postFormatPopup; }
    QLabel* categoryField() const { return m_categoryField; }
    QComboBox* categoryPopup() const { return m_categoryPopup; }
    KRWordpressController* wordpressController() const { return m_wordpressController; }
    bool isSpinning() const;
    bool isWebsiteReturnButtonShown() const;
    bool hasLoadedCategories() const { return m_hasLoadedCategories; }
    bool isShowingWordPressMenus() const { return m_isShowingWordPressMenus; }

protected:
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildWindow();
    QWidget* buildGeneralPane();
    QWidget* buildNotesPane();
    QWidget* buildBackupsPane();
    QWidget* buildRobotsPane();
    // A switch with a "Show Folder" button at the end of its row.
    QCheckBox* addFolderRow(QBoxLayout* layout, const QString& title, void (KRPreferencesController::*changed)(),
                            void (KRPreferencesController::*showFolder)());
    void setupToolbar();
    void setupNotifications();
    void setupTextPopup();
    void setupBackupBarHelpField();
    void showPane(Pane pane);
    void updateAccountControls();
    void generateQRCode(const QString& key);
    void setupAccounts();
    void accountRowSelected(int row);
    void websiteTextEdited(const QString& text);
    void websiteCheckFinished(int checkID, const Discovery& discovery, const QByteArray& body,
                              const QString& pageURL, const QString& site, const KRAccount& account);
    void openWordpressSheet(const QString& site, const QString& rsdURL, const KRAccount& account);
    void categoriesLoaded(const KRAccount& account, const QList<CategoryTerm>& terms);
    void startSpinner();
    void stopSpinner();
    void scheduleShowMenusIfWordPress();

    QList<KRAccount> m_accounts;
    KRAccount m_selectedAccount;
    bool m_hasShownWindow = false;
    bool m_hasLoadedCategories = false;
    bool m_isShowingWordPressMenus = false;
    int m_websiteCheckID = 0;
    QPointer<KRWordpressController> m_wordpressController;
    Pane m_currentPane = Pane::General;
    quint64 m_backupBarHideTimer = 0;

    QStackedWidget* m_panes = nullptr;
    QWidget* m_generalPane = nullptr;
    QWidget* m_notesPane = nullptr;
    QWidget* m_backupPane = nullptr;
    QWidget* m_robotsPane = nullptr;
    QList<QAction*> m_paneActions;

    QFrame* m_messageHeader = nullptr;
    QLabel* m_messageField = nullptr;
    KRAccountsCollectionView* m_accountsList = nullptr;
    QButtonGroup* m_publishGroup = nullptr;
    QRadioButton* m_publishHostedBlog = nullptr;
    QRadioButton* m_publishWordPressBlog = nullptr;
    QLineEdit* m_websiteField = nullptr;
    QToolButton* m_websiteReturnButton = nullptr;
    QProgressBar* m_websiteProgressSpinner = nullptr;
    QLabel* m_postFormatField = nullptr;
    QComboBox* m_postFormatPopup = nullptr;
    QLabel* m_categoryField = nullptr;
    QComboBox* m_categoryPopup = nullptr;
    QFrame* m_wordPressSeparatorLine = nullptr;
    QComboBox* m_textSizePopup = nullptr;
    QLineEdit* m_dayOneJournalNameField = nullptr;
    QToolButton* m_dayOneReturnButton = nullptr;

    QCheckBox* m_notesFolderCheckbox = nullptr;
    QCheckBox* m_notesCloudCheckbox = nullptr;
    QLabel* m_notesCloudReason = nullptr;
    QPushButton* m_showNotesKeyButton = nullptr;
    QLineEdit* m_notesKeyField = nullptr;
    QLabel* m_qrCodeView = nullptr;
    QLabel* m_qrCodeArrow = nullptr;
    QLabel* m_qrCodeInfo = nullptr;

    QCheckBox* m_backupFolderCheckbox = nullptr;
    QProgressBar* m_backupProgressBar = nullptr;
    QLabel* m_backupDateField = nullptr;
    QLabel* m_backupStatusField = nullptr;
    QPushButton* m_backupCancelButton = nullptr;
    QLabel* m_backupRecentsField = nullptr;
    QComboBox* m_backupRecentsPopup = nullptr;
    QLabel* m_backupBarHelpField = nullptr;

    QCheckBox* m_robotsGlobalCheckbox = nullptr;
    QProgressBar* m_robotsGlobalSpinner = nullptr;
    QCheckBox* m_robotsCheckbox = nullptr;
    QLabel* m_robotsStatusField = nullptr;
    QProgressBar* m_downloadModelProgressBar = nullptr;
    QLabel* m_downloadModelStatusField = nullptr;
    QLabel* m_downloadModelRemainingField = nullptr;
    std::unique_ptr<KRModelDownloader> m_robotsController;
    bool m_isRobotsMachineSupported = false;
};
