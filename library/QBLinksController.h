#pragma once

#include <functional>

#include <QList>
#include <QSet>
#include <QWidget>

#include "library/QBBookmarkLink.h"
#include "library/QBRecordsModel.h"
#include "platform/RequestGeneration.h"

class QLabel;
class QMenu;
class QPushButton;
class QBListMessage;
class QBLinkThumbnails;
class QBRecordsListView;
struct HttpResponse;

// The Links tab of the Bookmarks pane: the links the user saved on the
// service, each with its thumbnail, title and address. A double click or Return
// opens a link in the browser; its context menu opens, copies or deletes it.
class QBLinksController : public QWidget
{
    Q_OBJECT

public:
    explicit QBLinksController(QWidget* parent = nullptr);

    // Loads the list again; the answer of an earlier load still out is dropped.
    void reloadLinks();
    void focusContent();

    bool loading() const { return m_loading; }
    // Told each time the loading state is set.
    void setLoadingDidChange(std::function<void()> block) { m_loadingDidChange = std::move(block); }

    const QList<QBBookmarkLink>& links() const { return m_model->records(); }
    // Opens the row that was double-clicked, else the selected row, in the browser.
    void openSelectedLink(int clickedRow = -1);
    void openLink(const QBBookmarkLink& link);
    void copyLink(const QBBookmarkLink& link);
    // Asks, then deletes the link on the service.
    void deleteLink(const QBBookmarkLink& link);
    bool isDeleting(const QString& linkID) const { return m_deletingIDs.contains(linkID); }

    // The context menu of a row: open, copy, delete; empty outside the rows.
    QMenu* menuForRow(int row);
    // The image row `row` shows: its own link's thumbnail when it has arrived.
    QImage thumbnailForRow(int row) const;
    QBLinkThumbnails* thumbnails() const { return m_thumbnails; }

    QBRecordsListView* tableView() const { return m_tableView; }
    QLabel* messageLabel() const;
    QPushButton* retryButton() const;

    static QString loadFailedMessage();

private:
    void setLoading(bool loading);
    void linksDidLoad(const HttpResponse& response);
    void sendDelete(const QBBookmarkLink& link);
    void linkDidDelete(const QString& linkID, bool deleted);

    QBRecordsListView* m_tableView;
    QBRecordsModel<QBBookmarkLink>* m_model;
    QBLinkThumbnails* m_thumbnails;
    QBListMessage* m_message;
    QMenu* m_menu;
    QSet<QString> m_deletingIDs;
    RequestGeneration m_loadGeneration;
    bool m_loading = false;
    std::function<void()> m_loadingDidChange;
};
