/*
 * Shows the accounts in a row and edits the settings of one of them, m_selectedAccount. m_accounts
 * holds the stored accounts plus an empty one at the end, in step with the list's rows, so that
 * the last row is "+". A moved highlight goes through accountRowHighlighted() to
 * showSettingsForAccount(), which fills the weblog part and the Day One field and then emits
 * accountShown; choosing "+" opens the sign-in page instead. A RefreshAccounts notification reads
 * the accounts again and goes back to the first one.
 */
#include "shell/preferences/KRGeneralPane.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScopedValueRollback>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/Alerts.h"
#include "platform/Dispatch.h"
#include "platform/HttpClient.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/AlertExtensions.h"
#include "shell/helpers/KRSignInAddress.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/preferences/KRWeblogSettings.h"
#include "shell/preferences/PreferencesLayout.h"
#include "shell/service/KRAccountSecrets.h"
#include "shell/service/KRSession.h"
#include "shell/service/KRSigninRequest.h"
#include "shell/views/KRAccountsCollectionView.h"

namespace {

const QString kDefaultJournalMessage = QStringLiteral("Day One will import to the default journal (first in list).");

} // namespace

KRGeneralPane::KRGeneralPane(QWidget* parent) : QWidget(parent)
{
    auto* general = new QVBoxLayout(this);
    // The accounts in a row across the top, "+" last.
    m_accountsList = new KRAccountsCollectionView(this);
    // The shown account follows the highlight, however it moved; only a click or
    // Return on "+" asks for a new account, so that the arrow keys can pass over it.
    connect(m_accountsList, &QListWidget::currentRowChanged, this, [this](int row) {
        // Filling the list or resetting its row moves the highlight too. Those moves are ignored,
        // because selectFirstAccount() shows the right account itself, once, when the list is
        // complete.
        if (!m_isSettingUpList)
            accountRowHighlighted(row);
    });
    connect(m_accountsList, &KRAccountsCollectionView::itemChosen, this, &KRGeneralPane::accountRowChosen);
    general->addWidget(m_accountsList);

    auto* settings = new QVBoxLayout;
    m_weblog = new KRWeblogSettings(this);
    connect(m_weblog, &KRWeblogSettings::messageRequested, this, &KRGeneralPane::messageRequested);
    settings->addWidget(m_weblog);

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    settings->addWidget(separator);

    auto* other = new QFormLayout;
    m_textSizePopup = new QComboBox(this);
    // Only the titles go in here; setupTextPopup() attaches the sizes to them.
    for (const auto& [title, size] : textSizes())
        m_textSizePopup->addItem(title);
    connect(m_textSizePopup, &QComboBox::activated, this, &KRGeneralPane::textSizeChanged);
    other->addRow(QStringLiteral("Text size:"), m_textSizePopup);

    auto* dayOneRow = new QHBoxLayout;
    m_dayOneJournalNameField = new QLineEdit(this);
    m_dayOneJournalNameField->setPlaceholderText(QStringLiteral("Default journal"));
    // textEdited comes only from typing, so the setText() in setupDayOneField() does not bring up
    // the save button.
    connect(m_dayOneJournalNameField, &QLineEdit::textEdited, this, &KRGeneralPane::dayOneTextDidChange);
    connect(m_dayOneJournalNameField, &QLineEdit::returnPressed, this, &KRGeneralPane::saveDayOneJournal);
    m_dayOneReturnButton = new QToolButton(this);
    m_dayOneReturnButton->setText(QStringLiteral("\u21A9"));
    m_dayOneReturnButton->setToolTip(QStringLiteral("Save the journal name"));
    PreferencesLayout::keepSpaceWhenHidden(m_dayOneReturnButton);
    connect(m_dayOneReturnButton, &QToolButton::clicked, this, &KRGeneralPane::saveDayOneJournal);
    dayOneRow->addWidget(m_dayOneJournalNameField);
    dayOneRow->addWidget(m_dayOneReturnButton);
    other->addRow(QStringLiteral("Day One journal:"), dayOneRow);
    settings->addLayout(other);
    settings->addStretch();
    general->addLayout(settings, 1);

    // The accounts are read before a row is chosen, and both steps need the widgets made above:
    // selectFirstAccount() reaches the weblog part, the Day One field and its button. The
    // accountShown it emits here comes before a creator of the pane can connect to it.
    setupAccounts();
    setupTextPopup();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, ShellNotifications::RefreshAccounts, [this](const Notification&) { refreshAccounts(); });
    center.addObserver(this, ShellNotifications::RemoveAccount, [this](const Notification&) { confirmRemoveAccount(); },
                       m_accountsList);
    selectFirstAccount();
    // The WordPress menus wait for the account to settle (see scheduleShowMenusIfWordPress).
    m_weblog->hideWordPressMenus();
}

// Accounts

void KRGeneralPane::setupAccounts()
{
    m_accounts = KRSettings::accounts();
    // The last row adds an account.
    m_accounts.append(KRAccount(QString()));
    // The rollback puts the flag back to its former value on every way out of the scope, so nested
    // use is fine too.
    const QScopedValueRollback settingUp(m_isSettingUpList, true);
    m_accountsList->setAccounts(m_accounts);
}

void KRGeneralPane::refreshAccounts()
{
    // The selection is not kept: whichever account was shown before, the first one is shown
    // afterwards.
    setupAccounts();
    selectFirstAccount();
}

void KRGeneralPane::selectFirstAccount()
{
    {
        // The inner block ends the muting before the settings are shown.
        const QScopedValueRollback settingUp(m_isSettingUpList, true);
        m_accountsList->setCurrentRow(0);
    }
    // This is called directly because the row change above is muted, and would not be reported at
    // all if row 0 was already current. Without stored accounts, value(0) is the empty "+" entry,
    // whose empty name turns the controls off.
    showSettingsForAccount(m_accounts.value(0));
}

void KRGeneralPane::accountRowHighlighted(int row)
{
    // The list reports row -1 when it has no current item.
    if (row < 0 || row >= m_accounts.size())
        return;
    // On "+" the account shown last stays in m_selectedAccount and its settings stay in view, only
    // disabled. With two accounts m_accounts has three entries, so row 2 is "+".
    if (row + 1 == m_accounts.size())
        updateAccountControls();
    else
        showSettingsForAccount(m_accounts.at(row));
}

void KRGeneralPane::accountRowChosen(int row)
{
    if (row >= 0 && row + 1 == m_accounts.size())
        promptNewAccount();
}

void KRGeneralPane::promptNewAccount()
{
    KRSigninRequest::openSigninPage();
}

void KRGeneralPane::showSettingsForAccount(const KRAccount& account)
{
    // The account is set first, since canEditSelectedAccount() and setupDayOneField() read it. The
    // signal goes out last, when the pane already shows the account.
    m_selectedAccount = account;
    m_weblog->setAccount(account, canEditSelectedAccount());
    setupDayOneField();
    updateAccountControls();
    m_weblog->scheduleShowMenusIfWordPress();
    emit accountShown(account);
}

bool KRGeneralPane::canEditSelectedAccount() const
{
    // The two tests cover different cases: the name is empty when there is no account at all,
    // while the row test catches "+" being highlighted with a real account still selected.
    return !m_selectedAccount.username().isEmpty() && m_accountsList->currentRow() + 1 != m_accounts.size();
}

void KRGeneralPane::updateAccountControls()
{
    const bool editable = canEditSelectedAccount();
    m_weblog->setEditable(editable);
    m_dayOneJournalNameField->setEnabled(editable);
    // The button is only hidden here, never shown; it comes back with the next edit, through
    // dayOneTextDidChange().
    if (!editable)
        m_dayOneReturnButton->hide();
}

void KRGeneralPane::windowDidBecomeKey()
{
    m_weblog->loadCategories();
    // The first time, the list is still as the constructor filled it, so only later activations
    // read the accounts again.
    if (!m_hasShownWindow)
        m_hasShownWindow = true;
    else
        refreshAccounts();
}

// Removing an account

void KRGeneralPane::confirmRemoveAccount()
{
    // The item the list's menu was opened on; "+" has nothing to remove.
    const int row = m_accountsList->currentRow();
    // This also stops when the list has no current item, or a row beyond the accounts.
    if (row < 0 || row + 1 >= m_accounts.size())
        return;
    // The account is copied now, so that a refresh or a moved highlight while the question is open
    // cannot change which one is removed. The pane itself may be gone by the time of the answer,
    // hence the QPointer.
    const KRAccount account = m_accounts.at(row);
    QPointer<KRGeneralPane> self(this);
    Alerts::showTwoButton(
        QStringLiteral("Remove @%1?").arg(account.username()),
        QStringLiteral("This account will be removed from the application. You can add it back later by "
                       "clicking \"+\"."),
        QStringLiteral("Remove"), QStringLiteral("Cancel"),
        [self, account](int response) {
            if (self && response == Alerts::kFirstButton)
                self->removeAccount(account);
        },
        window());
}

void KRGeneralPane::removeAccount(const KRAccount& account)
{
    // Its secrets go with it; its other settings stay for a later sign-in.
    const QStringList failures = KRAccountSecrets::remove(account);
    KRSettings::removeAccount(account);
    // A failure with the secrets does not keep the account: its entry is already removed, and only
    // the first failure is shown.
    if (!failures.isEmpty())
        kr_showOneButtonAlert(QStringLiteral("Error Removing Account"), failures.first(), QStringLiteral("OK"));
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // The stored accounts are asked, because m_accounts still holds the removed one until the
    // refresh. After the last account, SignOut goes out before RefreshAccounts.
    if (KRSettings::accounts().isEmpty())
        center.post(ShellNotifications::SignOut, window());
    center.post(ShellNotifications::RefreshAccounts, window());
}

// Text size

QList<std::pair<QString, qlonglong>> KRGeneralPane::textSizes()
{
    return {{QStringLiteral("Tiny"), 12},
            {QStringLiteral("Small"), 13},
            {QStringLiteral("Medium"), 15},
            {QStringLiteral("Large"), 17},
            {QStringLiteral("Huge"), 19}};
}

void KRGeneralPane::setupTextPopup()
{
    const QList<std::pair<QString, qlonglong>> sizes = textSizes();
    // Sizes are matched by title and not by position, so an item gets its own size whatever the
    // order of the menu.
    for (int i = 0; i < m_textSizePopup->count(); ++i) {
        for (const auto& [title, size] : sizes) {
            if (m_textSizePopup->itemText(i) == title)
                m_textSizePopup->setItemData(i, size);
        }
    }
    // A stored size that matches no item leaves the menu without a selection.
    m_textSizePopup->setCurrentIndex(
        m_textSizePopup->findData(UserDefaults::standard().integerForKey(SettingsKeys::TextSize)));
}

void KRGeneralPane::textSizeChanged()
{
    const qlonglong size = m_textSizePopup->currentData().toLongLong();
    UserDefaults::standard().setObject(size, SettingsKeys::TextSize);

    const QString token = KRSession::shared().serviceTokenFor(KRSignInAddress::page());
    // The pages of the web view sign in again themselves on the refresh; this
    // tells the service the new size at once.
    const QUrl url = KRSignInAddress::textSizeURL(token, size);
    QPointer<QWidget> sender(window());
    const auto refresh = [sender] {
        NotificationCenter::defaultCenter().post(ShellNotifications::RefreshTimeline, sender.data());
    };
    // With no address to call, the refresh goes out at once. Otherwise it waits for the answer, so
    // that the pages load after the service was told; the answer's content is not looked at, and a
    // failed request refreshes too.
    if (url.isEmpty()) {
        refresh();
        return;
    }
    HttpClient::shared().execute(HttpRequest(QStringLiteral("GET"), url.toString(QUrl::FullyEncoded)),
                                 [sender, refresh](const HttpResponse&) { Dispatch::main(sender, refresh); });
}

// Day One

void KRGeneralPane::setupDayOneField()
{
    m_dayOneReturnButton->hide();
    m_dayOneJournalNameField->setText(KRSettings::stringForKey(SettingsKeys::DayOneJournalName, m_selectedAccount));
}

void KRGeneralPane::dayOneTextDidChange()
{
    // An empty field shows no button, but Return still saves it, which goes back to the default
    // journal.
    m_dayOneReturnButton->setVisible(!m_dayOneJournalNameField->text().isEmpty() && canEditSelectedAccount());
}

void KRGeneralPane::saveDayOneJournal()
{
    if (!canEditSelectedAccount())
        return;
    const QString text = m_dayOneJournalNameField->text();
    const QVariant stored = KRSettings::objectForKey(SettingsKeys::DayOneJournalName, m_selectedAccount);
    // This is compared before the new name is stored, since afterwards the two would be equal. A
    // name that was never set counts as changed, so saving an empty field for the first time is
    // confirmed as well.
    const bool unchanged = stored.isValid() && !stored.isNull() && stored.toString() == text;
    KRSettings::setString(text, SettingsKeys::DayOneJournalName, m_selectedAccount);
    const QString message = text.isEmpty()
                                ? kDefaultJournalMessage
                                : QStringLiteral("Day One will import to \"%1\". Make sure it exists.").arg(text);
    m_dayOneReturnButton->hide();
    // Saving the same name again hides the button but sends no message.
    if (!unchanged)
        Dispatch::main(QPointer<KRGeneralPane>(this), [this, message] { emit messageRequested(message); });
}
