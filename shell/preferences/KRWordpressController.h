#pragma once

#include <functional>

#include <QDialog>
#include <QString>

#include "shell/accounts/KRAccount.h"

class QLineEdit;
class QProgressBar;
class QPushButton;
struct HttpResponse;

// The sheet that signs in to an external XML-RPC weblog: it finds the weblog's
// endpoint and blog id through RSD, checks the user name and password with
// "blogger.getUserInfo", and only then stores the weblog as the account's
// external blog (the password in the keychain). Ends with 1 on success, 0 when
// cancelled.
class KRWordpressController : public QDialog
{
    Q_OBJECT

public:
    // `account` is the account whose settings receive the weblog.
    KRWordpressController(const QString& websiteURL, const QString& rsdURL, const KRAccount& account,
                          QWidget* parent = nullptr);

    // "http://" in front of a text that has no scheme; other texts unchanged.
    static QString normalizeURL(const QString& text);
    // "WordPress" for an endpoint of WordPress's "xmlrpc.php", else "Other".
    static QString appKindForEndpoint(const QString& endpoint);

    QString websiteURL() const { return m_websiteURL; }
    QString rsdURL() const { return m_rsdURL; }
    KRAccount account() const { return m_account; }

    QLineEdit* usernameField() const { return m_usernameField; }
    QLineEdit* passwordField() const { return m_passwordField; }
    QLineEdit* websiteField() const { return m_websiteField; }
    bool isWorking() const { return m_working; }

    // The buttons' actions.
    void cancel();
    void finish();

    // Calls `completion` on the main thread when the endpoint answered the call
    // without a fault; otherwise shows why and does not call it.
    void verifyUsername(const QString& username, const QString& password, const QString& endpoint,
                        std::function<void()> completion);
    // Stores the weblog for account(); false (and an alert) when the keychain
    // refused the password, in which case nothing is stored.
    bool saveAccountWithEndpointURL(const QString& endpoint, const QString& blogID, const QString& username,
                                    const QString& password);

private:
    void discoveryFinished(const QString& endpoint, const QString& blogID, const QString& username,
                           const QString& password);
    void setWorking(bool working);
    void showSignInError(const QString& message);

    QString m_websiteURL;
    QString m_rsdURL;
    KRAccount m_account;
    bool m_working = false;

    QLineEdit* m_usernameField = nullptr;
    QLineEdit* m_passwordField = nullptr;
    QLineEdit* m_websiteField = nullptr;
    QProgressBar* m_progressSpinner = nullptr;
    QPushButton* m_finishButton = nullptr;
};
