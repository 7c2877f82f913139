#pragma once

#include <utility>

#include <QList>
#include <QString>
#include <QWidget>

#include "shell/accounts/KRAccount.h"

class KRAccountsCollectionView;
class KRWeblogSettings;
class QComboBox;
class QLineEdit;
class QToolButton;

// The Preferences' General pane: the signed-in accounts, whose settings the pane
// shows and edits (`selectedAccount`, not necessarily the current account), with
// "+" to add one and Remove Account; the account's publishing choice
// (KRWeblogSettings); the text size of the service's pages; the Day One journal.
class KRGeneralPane : public QWidget
{
    Q_OBJECT

public:
    explicit KRGeneralPane(QWidget* parent = nullptr);

    // The text-size menu's titles and the sizes they stand for, in menu order.
    static QList<std::pair<QString, qlonglong>> textSizes();

    // Accounts
    QList<KRAccount> accounts() const { return m_accounts; }
    KRAccount selectedAccount() const { return m_selectedAccount; }
    void refreshAccounts();
    void selectFirstAccount();
    void showSettingsForAccount(const KRAccount& account);
    void promptNewAccount();
    // Whether the per-account controls may be used: an account is chosen, and
    // the "+" item is not the one highlighted.
    bool canEditSelectedAccount() const;
    // "KRRemoveAccount" from the accounts list: asks whether to remove the account
    // of the list's current item, then removes it.
    void confirmRemoveAccount();
    void removeAccount(const KRAccount& account);

    // The window became key: the shown account's weblog categories are read
    // again, and from the second time on the first account is shown again.
    void windowDidBecomeKey();

    // Text size and Day One
    void textSizeChanged();
    void setupDayOneField();
    void dayOneTextDidChange();
    void saveDayOneJournal();

    KRAccountsCollectionView* accountsList() const { return m_accountsList; }
    KRWeblogSettings* weblog() const { return m_weblog; }
    QComboBox* textSizePopup() const { return m_textSizePopup; }
    QLineEdit* dayOneJournalNameField() const { return m_dayOneJournalNameField; }
    QToolButton* dayOneReturnButton() const { return m_dayOneReturnButton; }

signals:
    // A confirmation for the window's banner.
    void messageRequested(const QString& text);
    // The pane shows another account's settings (or the same one again).
    void accountShown(const KRAccount& account);

private:
    void setupAccounts();
    void setupTextPopup();
    // The highlight moved to `row`, by a click or a key.
    void accountRowHighlighted(int row);
    // A click on `row`, or Return on it: "+" asks for a new account.
    void accountRowChosen(int row);
    void updateAccountControls();

    QList<KRAccount> m_accounts;
    KRAccount m_selectedAccount;
    bool m_hasShownWindow = false;
    // The list is being filled or reset by the pane itself.
    bool m_isSettingUpList = false;

    KRAccountsCollectionView* m_accountsList = nullptr;
    KRWeblogSettings* m_weblog = nullptr;
    QComboBox* m_textSizePopup = nullptr;
    QLineEdit* m_dayOneJournalNameField = nullptr;
    QToolButton* m_dayOneReturnButton = nullptr;
};
