#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include "shell/accounts/KRAccount.h"
#include "shell/preferences/KRWordpressController.h"

class KRXMLRPCParser;
class QButtonGroup;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QRadioButton;
class QToolButton;

// The Preferences window: the signed-in accounts, whose settings the window
// shows and edits (`selectedAccount`, not necessarily the current account), the
// message banner, and the account's publishing choice: the hosted blog or an
// external weblog, with the website check that finds how to sign in to it and,
// for a WordPress weblog, the post format and category given to every post.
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

    explicit KRPreferencesController(QWidget* parent = nullptr);
    ~KRPreferencesController() override;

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
    QListWidget* accountsList() const { return m_accountsList; }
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

private:
    void buildWindow();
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

    QFrame* m_messageHeader = nullptr;
    QLabel* m_messageField = nullptr;
    QListWidget* m_accountsList = nullptr;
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
};
