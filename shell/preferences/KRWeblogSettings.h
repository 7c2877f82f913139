#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "shell/accounts/KRAccount.h"
#include "shell/preferences/KRWordpressController.h"

class KRXMLRPCParser;
class QButtonGroup;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QRadioButton;
class QToolButton;

// The General pane's publishing choice for one account: its blog on the
// service, or an external weblog found from the address the user enters (the
// website check leads to the WordPress sign-in sheet or to the IndieAuth
// sign-in), and for a WordPress weblog the post format and category given to
// every post sent there. Everything is read and written for the account set
// with setAccount(), which need not be the current account.
class KRWeblogSettings : public QWidget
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

    explicit KRWeblogSettings(QWidget* parent = nullptr);

    // How a weblog's home page is signed in to: "EditURI" wins over "micropub".
    static Discovery discoveryForHomePage(const QByteArray& body, const QString& pageURL);
    // The category terms of a "wp.getTerms" answer, in order; structs without a
    // "name" or a numeric "term_id" are skipped; a fault or anything else gives none.
    // Names are decoded from the HTML escaping the weblog keeps them in.
    static QList<CategoryTerm> categoryTermsFromResponse(const KRXMLRPCParser& parser);
    // The titles of the post-format menu, sent as the WordPress post format.
    static QStringList postFormatTitles();

    // Shows `account`'s settings; with `editable` false (no account, or the "+"
    // item chosen) the controls show them but nothing can be changed.
    void setAccount(const KRAccount& account, bool editable);
    // Only whether the shown settings may be changed.
    void setEditable(bool editable);
    KRAccount account() const { return m_account; }
    bool isEditable() const { return m_editable; }

    void setupWebsiteField();
    void websiteTextChanged();
    void websiteReturnButtonPressed();
    void checkWebsite();
    void setHostedBlog();
    void setWordPressBlog();
    void updateRadioButtons();
    void showMenusIfWordPress();
    // showMenusIfWordPress() a moment after an account was shown.
    void scheduleShowMenusIfWordPress();
    void setWordPressEnabled(bool enabled);
    void hideWordPressMenus();
    void updateMenus();
    void loadCategories();
    void postFormatChanged();
    void categoryChanged();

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

signals:
    // A confirmation for the window's banner.
    void messageRequested(const QString& text);

private:
    void websiteTextEdited(const QString& text);
    void websiteCheckFinished(int checkID, const Discovery& discovery, const QByteArray& body,
                              const QString& pageURL, const QString& site, const KRAccount& account);
    void openWordpressSheet(const QString& site, const QString& rsdURL, const KRAccount& account);
    void categoriesLoaded(const KRAccount& account, const QList<CategoryTerm>& terms);
    void startSpinner();
    void stopSpinner();
    void updateEditableControls();

    KRAccount m_account;
    bool m_editable = false;
    bool m_hasLoadedCategories = false;
    bool m_isShowingWordPressMenus = false;
    int m_websiteCheckID = 0;
    QPointer<KRWordpressController> m_wordpressController;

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
