/*
 * Turns the service's config answer into stored blog records, then builds a menu and a list of
 * rows from them. An answer passes through storeConfigAnswer(), which normalizes the list, writes
 * it under the key of the account noted at request time and checks that account's choice; the menu
 * and the chooser then read the records back from UserDefaults. A pick in either ends in
 * selectDestination(), which writes the choice and posts the notification. In the chooser, row
 * numbers index m_destinations, with one extra row at the end.
 */
#include "shell/views/KRBlogsController.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>
#include <QUrl>

#include "platform/Dispatch.h"
#include "platform/HttpResponse.h"
#include "platform/NotificationCenter.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "platform/VariantKinds.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/service/KRClient.h"
#include "shell/views/KRBlogCell.h"
#include "ui_Blogs.h"

namespace {

const QString kUID = QStringLiteral("uid");
const QString kName = QStringLiteral("name");

// The type is tested before the text, because toString() would also convert a number: 42 is
// refused here, although it converts to "42".
bool isNonEmptyText(const QVariant& value)
{
    return value.typeId() == QMetaType::QString && !value.toString().isEmpty();
}

KRClient configRequest()
{
    return KRClient::withPath(QStringLiteral("/micropub"));
}

const QVariantMap& configQuery()
{
    static const QVariantMap query{{QStringLiteral("q"), QStringLiteral("config")}};
    return query;
}

} // namespace

// MARK: - Cache

QString KRBlogsController::cachedDestinationsPrefKeyForUsername(const QString& username)
{
    // An empty key stands for "no account": readers return an empty list for it and writers skip
    // the store.
    if (username.isEmpty())
        return {};
    // The two-argument arg() fills both places in one pass, so a username that itself holds "%2"
    // is left as it is.
    return QStringLiteral("%1_%2").arg(username, SettingsKeys::Destinations);
}

QString KRBlogsController::cachedDestinationsPrefKey()
{
    const auto account = KRSettings::defaultAccount();
    return account ? cachedDestinationsPrefKeyForUsername(account->username()) : QString();
}

// Entries fail one by one, not the whole list: of {uid "a", name "A", x null}, {uid "b", name ""}
// and the plain text "c", one record {uid "a", name "A"} remains. Order is kept, duplicates are
// not merged, and normalizing the result again changes nothing, so cachedDestinationsForKey() can
// repeat it on each read.
QVariantList KRBlogsController::normalizedDestinationsFromDestinations(const QVariant& destinations)
{
    QVariantList records;
    if (destinations.typeId() != QMetaType::QVariantList)
        return records;
    for (const QVariant& element : destinations.toList()) {
        if (element.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = element.toMap();
        if (!isNonEmptyText(entry.value(kUID)) || !isNonEmptyText(entry.value(kName)))
            continue;
        QVariantMap record;
        // Null members are left out, so a key found in a record has a value.
        for (auto it = entry.constBegin(); it != entry.constEnd(); ++it) {
            if (it->isValid() && !VariantKinds::isJsonNull(*it))
                record.insert(it.key(), *it);
        }
        records.append(record);
    }
    return records;
}

QVariantList KRBlogsController::cachedDestinations()
{
    return cachedDestinationsForKey(cachedDestinationsPrefKey());
}

QVariantList KRBlogsController::cachedDestinationsForKey(const QString& key)
{
    if (key.isEmpty())
        return {};
    // Normalized again: the file may come from an older or damaged write.
    return normalizedDestinationsFromDestinations(UserDefaults::standard().objectForKey(key));
}

void KRBlogsController::saveCachedDestinationsFrom(const QVariant& destinations)
{
    // Without a current account there is no key, and the list is dropped.
    const QString key = cachedDestinationsPrefKey();
    if (!key.isEmpty())
        UserDefaults::standard().setObject(normalizedDestinationsFromDestinations(destinations), key);
}

void KRBlogsController::clearCachedDestinations()
{
    // The keys are derived from the account list, so this has to run while the accounts are still
    // in it; the cache of one already removed would stay behind.
    for (const KRAccount& account : KRSettings::accounts()) {
        const QString key = cachedDestinationsPrefKeyForUsername(account.username());
        if (!key.isEmpty())
            UserDefaults::standard().removeObjectForKey(key);
    }
}

bool KRBlogsController::hasMultipleCachedDestinations()
{
    return cachedDestinations().size() >= 2;
}

// MARK: - Fetching

void KRBlogsController::fetchDestinationsInBackground(DestinationsCompletion completion)
{
    const auto account = KRSettings::defaultAccount();
    // The account is copied before the request goes out. If the user switches accounts while it is
    // under way, the answer is still filed under the account noted here.
    const KRAccount noted = account.value_or(KRAccount());
    configRequest().getWithQueryArguments(configQuery(), [noted, completion](const HttpResponse& response) {
        storeConfigAnswer(response, noted);
        if (!completion)
            return;
        // Read after the store above, so a usable answer is already in it; after a failed one the
        // completion gets the earlier cache.
        const QVariantList destinations =
            cachedDestinationsForKey(cachedDestinationsPrefKeyForUsername(noted.username()));
        Dispatch::main([completion, destinations] { completion(destinations); });
    });
}

bool KRBlogsController::storeConfigAnswer(const HttpResponse& response, const KRAccount& account)
{
    if (response.parsed.typeId() != QMetaType::QVariantMap)
        return false;
    const QString key = cachedDestinationsPrefKeyForUsername(account.username());
    // The return value tells whether the answer was an object, not whether anything was written,
    // hence true even without a key.
    if (key.isEmpty())
        return true;
    const QVariantList destinations =
        normalizedDestinationsFromDestinations(response.parsed.toMap().value(QStringLiteral("destination")));
    // The list is replaced, not merged. An object without "destination" normalizes to an empty
    // list and so empties the cache.
    UserDefaults::standard().setObject(destinations, key);

    // A blog that the service no longer lists cannot take posts: fall back to the
    // account's default blog rather than send every post to a missing destination.
    const QString chosen = KRSettings::stringForKey(SettingsKeys::CurrentDestinationUID, account);
    // An empty list is not taken as proof that the chosen blog is gone, so the choice survives it;
    // without a choice there is nothing to check.
    if (destinations.isEmpty() || chosen.isEmpty())
        return true;
    for (const QVariant& destination : destinations) {
        // Matched by uid alone, so a renamed blog stays chosen.
        if (destination.toMap().value(kUID).toString() == chosen)
            return true;
    }
    // Both go together: a name left behind would still be returned by currentDestinationName()
    // after the uid is gone.
    KRSettings::removeObjectForKey(SettingsKeys::CurrentDestinationUID, account);
    KRSettings::removeObjectForKey(SettingsKeys::CurrentDestinationName, account);
    NotificationCenter::defaultCenter().post(ShellNotifications::UpdatedBlog);
    return true;
}

// MARK: - Choice

QString KRBlogsController::currentDestinationUID()
{
    const QString uid = KRSettings::stringForKey(SettingsKeys::CurrentDestinationUID);
    return uid.isNull() ? QStringLiteral("") : uid;
}

QString KRBlogsController::currentDestinationName()
{
    const QString name = KRSettings::stringForKey(SettingsKeys::CurrentDestinationName);
    // Only a null name falls back; a stored empty one is returned as it is.
    return name.isNull() ? KRSettings::stringForKey(SettingsKeys::AccountDefaultSite) : name;
}

void KRBlogsController::selectDestination(const QVariant& destination, QObject* sender)
{
    if (destination.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap record = destination.toMap();
    // Uid and name are written before the post, so an observer that reads them back gets the new
    // choice.
    KRSettings::setString(record.value(kUID), SettingsKeys::CurrentDestinationUID);
    KRSettings::setString(record.value(kName), SettingsKeys::CurrentDestinationName);
    NotificationCenter::defaultCenter().post(ShellNotifications::UpdatedBlog, sender);
}

// MARK: - Menu

QList<KRBlogsController::BlogsMenuItem> KRBlogsController::blogsMenuItems()
{
    const QString current = currentDestinationUID();
    QList<BlogsMenuItem> items;
    for (const QVariant& destination : cachedDestinations()) {
        const QVariantMap record = destination.toMap();
        const QString name = record.value(kName).toString();
        if (name.isEmpty())
            continue;
        items.append({name, record, !current.isEmpty() && current == record.value(kUID).toString()});
    }
    return items;
}

QMenu* KRBlogsController::blogsMenu(QWidget* parent)
{
    auto* menu = new QMenu(kBlogsMenuTitle, parent);
    for (const BlogsMenuItem& item : blogsMenuItems()) {
        QAction* action = menu->addAction(item.title);
        // The record travels in the action's data, where selectDestinationMenuItem() finds it. The
        // check mark reflects the choice at the time the menu is built.
        action->setData(item.destination);
        action->setCheckable(true);
        action->setChecked(item.checked);
        QObject::connect(action, &QAction::triggered, action,
                         [action] { selectDestinationMenuItem(action); });
    }
    // A new blog is made on the service's site; the menu is the one place that
    // offers it wherever a blog is chosen.
    if (!menu->isEmpty())
        menu->addSeparator();
    QAction* newBlog = menu->addAction(kNewBlogTitle);
    QObject::connect(newBlog, &QAction::triggered, newBlog, [] { openNewBlogPage(); });
    return menu;
}

void KRBlogsController::openNewBlogPage()
{
    UrlOpener::current().openUrl(QUrl(ServiceBaseURL() + QStringLiteral("/new/site")));
}

void KRBlogsController::popUpBlogsMenu(QWidget* button)
{
    if (!button || KRSettings::prefersExternalBlog())
        return;
    QMenu* menu = blogsMenu(button);
    // popup() takes screen coordinates and returns at once. For a button 24 high, the local point
    // (0, 24) at its lower left corner is mapped first; the menu outlives this call because the
    // button is its parent.
    if (!menu->isEmpty())
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void KRBlogsController::selectDestinationMenuItem(QAction* item)
{
    // Posts without a sender, whereas selectRow() names the chooser as the sender.
    if (item)
        selectDestination(item->data(), nullptr);
}

// MARK: - Chooser

KRBlogsController::KRBlogsController(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::Blogs>())
{
    // setupUi() creates the widgets that the later calls reach through m_ui, so it comes first;
    // the first load comes last, when the table and its handlers are ready.
    m_ui->setupUi(this);
    m_ui->progressSpinner->hide();
    connect(m_ui->refreshButton, &QToolButton::clicked, this, [this] { fetchBlogs(); });
    setupTable();
    loadCachedDestinations();
}

KRBlogsController::~KRBlogsController()
{
    // The timer's callback captures this, so a pending one must not outlast the object.
    if (m_progressTimer)
        Clock::current().cancel(m_progressTimer);
}

QListWidget* KRBlogsController::tableView() const
{
    return m_ui->tableView;
}

QProgressBar* KRBlogsController::progressSpinner() const
{
    return m_ui->progressSpinner;
}

bool KRBlogsController::isSpinnerShowing() const
{
    // isHidden() tells whether the spinner itself was hidden, so the result holds even while the
    // chooser's window is not on screen.
    return !m_ui->progressSpinner->isHidden();
}

void KRBlogsController::setupTable()
{
    // Rows draw their own selection.
    QPalette palette = m_ui->tableView->palette();
    palette.setColor(QPalette::Highlight, Qt::transparent);
    palette.setColor(QPalette::HighlightedText, palette.color(QPalette::Text));
    m_ui->tableView->setPalette(palette);
    // A click acts even on the row that is already current, so "New Blog..." can be opened twice
    // in a row; moving through the rows by keyboard only changes the highlight below.
    connect(m_ui->tableView, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { selectRow(m_ui->tableView->row(item)); });
    // Each cell is set, which also clears the one left behind. Without a current row, current is
    // -1 and no cell stays selected.
    connect(m_ui->tableView, &QListWidget::currentRowChanged, this, [this](int current) {
        for (int row = 0; row < m_ui->tableView->count(); ++row) {
            if (auto* cell =
                    qobject_cast<KRBlogCell*>(m_ui->tableView->itemWidget(m_ui->tableView->item(row))))
                cell->setSelected(row == current);
        }
    });
}

void KRBlogsController::loadCachedDestinations()
{
    const QVariantList cached = cachedDestinations();
    if (!cached.isEmpty()) {
        m_destinations = cached;
        reloadTable();
        fetchBlogsShowProgress(false);
    } else {
        // Puts up the "New Blog..." row at once, before any answer.
        reloadTable();
        fetchBlogsShowProgress(true);
    }
}

void KRBlogsController::fetchBlogs()
{
    fetchBlogsShowProgress(true);
}

void KRBlogsController::fetchBlogsShowProgress(bool showProgress)
{
    // One timer at a time. An answer after 300 ms cancels it and the spinner does not appear; one
    // after 1500 ms finds the spinner showing since 1000 ms and hides it.
    if (showProgress && !m_progressTimer)
        m_progressTimer = Clock::current().schedule(kProgressDelayMs, this, [this] {
            // The timer has fired, so its id is cleared: stopProgress() then has nothing to
            // cancel, and a later fetch can schedule a new one.
            m_progressTimer = 0;
            startSpinner();
        });
    const auto account = KRSettings::defaultAccount();
    const KRAccount noted = account.value_or(KRAccount());
    QPointer<KRBlogsController> self(this);
    configRequest().getWithQueryArguments(configQuery(), [self, noted](const HttpResponse& response) {
        const bool stored = storeConfigAnswer(response, noted);
        Dispatch::main(self, [self, stored] {
            if (stored) {
                // Read from the current account's cache, not from the answer: after a switch of
                // accounts, the list shown is the new account's.
                self->m_destinations = cachedDestinations();
                self->reloadTable();
            }
            // Runs after a failed answer too, or the spinner would stay up; the rows are then left
            // as they were.
            self->stopProgress();
        });
    });
}

void KRBlogsController::startSpinner()
{
    m_ui->progressSpinner->show();
}

void KRBlogsController::stopProgress()
{
    if (m_progressTimer) {
        Clock::current().cancel(m_progressTimer);
        m_progressTimer = 0;
    }
    m_ui->progressSpinner->hide();
}

int KRBlogsController::numberOfRows() const
{
    // Three records give four rows: 0 to 2 are blogs and 3 is "New Blog...". An empty list still
    // gives one row. titleForRow() and selectRow() rely on this layout.
    return int(m_destinations.size()) + 1;
}

QString KRBlogsController::titleForRow(int row) const
{
    if (row >= 0 && row < m_destinations.size())
        return m_destinations.at(row).toMap().value(kName).toString();
    return row == m_destinations.size() ? kNewBlogTitle : QString();
}

void KRBlogsController::selectRow(int row)
{
    // A row outside the layout, such as -1, does nothing.
    if (row >= 0 && row < m_destinations.size()) {
        selectDestination(m_destinations.at(row), this);
    } else if (row == m_destinations.size()) {
        openNewBlogPage();
    }
}

void KRBlogsController::reloadTable()
{
    QListWidget* table = m_ui->tableView;
    // The cells go together with their items, so a pointer to a cell must not be kept across a
    // reload.
    table->clear();
    for (int row = 0; row < numberOfRows(); ++row) {
        auto* item = new QListWidgetItem(table);
        auto* cell = new KRBlogCell;
        cell->nameField()->setText(titleForRow(row));
        // An item does not take its size from its widget, so the hint is copied, after the text is
        // set so that it can count.
        item->setSizeHint(cell->sizeHint());
        table->setItemWidget(item, cell);
    }
}
