#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include "platform/Clock.h"
#include "shell/accounts/KRAccount.h"

class QAction;
class QListWidget;
class QMenu;
class QProgressBar;
struct HttpResponse;

namespace Ui {
class Blogs;
}

// The hosted blogs ("destinations") an account may post to.
//
// Class operations, usable from anywhere without a window:
// - the per-account cache of the service's list, stored under
//   "<username>_Destinations" as destination records in the service's order;
// - fetchDestinationsInBackground(), which refreshes it from "/micropub?q=config";
// - the current account's choice, "CurrentDestinationUID" (sent as
//   "mp-destination", see KRSettings::networkingArgsForDestination) and
//   "CurrentDestinationName" (what hosts show, else "AccountDefaultSite");
// - the "Blogs" menu and its choice.
// Every change of the choice posts "KRUpdatedBlog" (ShellNotifications::UpdatedBlog),
// which hosts observe to reload what depends on the blog.
//
// A destination record is a map with a non-empty text "uid" and "name" and
// every other non-null member of the service's entry (such as "quillby-audio").
//
// An instance is the chooser (interface file "Blogs"): the cached blogs and a
// last row "New Blog...", refreshed when it loads.
class KRBlogsController : public QWidget
{
    Q_OBJECT

public:
    using DestinationsCompletion = std::function<void(const QVariantList& destinations)>;

    // One item of the "Blogs" menu.
    struct BlogsMenuItem
    {
        QString title;           // the record's "name"
        QVariantMap destination; // the record, the item's represented object
        bool checked = false;    // its "uid" is the current choice
    };

    static inline const QString kBlogsMenuTitle = QStringLiteral("Blogs");
    static inline const QString kNewBlogTitle = QStringLiteral("New Blog...");
    // The chooser's spinner shows only when an answer takes longer than this.
    static constexpr int kProgressDelayMs = 1000;

    // MARK: Cache

    // "<username>_Destinations"; empty for an empty username.
    static QString cachedDestinationsPrefKeyForUsername(const QString& username);
    // The current account's cache key; empty without an account.
    static QString cachedDestinationsPrefKey();
    // The records of a list as the service sends it (see the class comment);
    // anything that is not a list gives an empty list.
    static QVariantList normalizedDestinationsFromDestinations(const QVariant& destinations);
    // The current account's cached records; empty without a cache.
    static QVariantList cachedDestinations();
    static QVariantList cachedDestinationsForKey(const QString& key);
    static void saveCachedDestinationsFrom(const QVariant& destinations);
    // Removes the cache of every signed-in account (sign-out).
    static void clearCachedDestinations();
    // Whether the current account's cache holds two records or more; hosts show
    // the chevron of their blog name only then.
    static bool hasMultipleCachedDestinations();

    // Asks the service for the current account's blogs and stores a JSON-object
    // answer for the account that was current when the request went out. The
    // completion, when given, runs on the main thread with that account's cache,
    // whatever the answer.
    static void fetchDestinationsInBackground(DestinationsCompletion completion = {});
    // Stores a "q=config" answer for `account`: a JSON object replaces its cache.
    // When the fresh list names at least one blog and not the account's chosen
    // one, the choice is cleared and "KRUpdatedBlog" posted. Whether the answer
    // was a JSON object.
    static bool storeConfigAnswer(const HttpResponse& response, const KRAccount& account);

    // MARK: Choice

    // The current account's "CurrentDestinationUID"; "" when none was chosen.
    static QString currentDestinationUID();
    // "CurrentDestinationName", else "AccountDefaultSite".
    static QString currentDestinationName();
    // Makes a record the current account's choice and posts "KRUpdatedBlog" with
    // `sender`, also when it already was the choice; anything but a map changes nothing.
    static void selectDestination(const QVariant& destination, QObject* sender = nullptr);

    // MARK: Menu

    // The items of the "Blogs" menu: one per cached record, in order.
    static QList<BlogsMenuItem> blogsMenuItems();
    // The "Blogs" menu: the items above (choosing one calls
    // selectDestinationMenuItem()), then "New Blog...". Owned by `parent`.
    static QMenu* blogsMenu(QWidget* parent = nullptr);
    // The service's page that makes a new blog, in the browser.
    static void openNewBlogPage();
    // A press of a blog-name button: the "Blogs" menu under `button`, unless the
    // account prefers its external blog.
    static void popUpBlogsMenu(QWidget* button);
    // The choice of a menu item whose data is a record.
    static void selectDestinationMenuItem(QAction* item);

    // MARK: Chooser

    explicit KRBlogsController(QWidget* parent = nullptr);
    ~KRBlogsController() override;

    QVariantList destinations() const { return m_destinations; }
    QListWidget* tableView() const;
    QProgressBar* progressSpinner() const;
    bool isSpinnerShowing() const;

    // Shows the cache and refreshes it; the spinner waits for a slow answer only
    // when there was nothing to show.
    void loadCachedDestinations();
    void fetchBlogs();
    void fetchBlogsShowProgress(bool showProgress);

    // The rows: every record, then "New Blog...".
    int numberOfRows() const;
    QString titleForRow(int row) const;
    // A record's row becomes the choice; the last row opens the service's new-blog page.
    void selectRow(int row);

private:
    void setupTable();
    void reloadTable();
    void startSpinner();
    void stopProgress();

    std::unique_ptr<Ui::Blogs> m_ui;
    QVariantList m_destinations;
    // Starts the spinner when the answer is slow; 0 when none is pending.
    Clock::TimerId m_progressTimer = 0;
};
