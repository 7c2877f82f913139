#pragma once

#include <functional>

#include <QList>
#include <QWidget>

#include "library/QBHighlight.h"
#include "library/QBRecordsModel.h"
#include "platform/RequestGeneration.h"

class QLabel;
class QMenu;
class QBListMessage;
class QBRecordsListView;
struct HttpResponse;

// The Highlights tab of the Bookmarks pane: the passages the user marked in
// bookmarked pages, in the service's order. A highlight's page opens in the
// browser; its link or passage can be copied, it can be deleted, or quoted in a
// new post.
class QBHighlightsController : public QWidget
{
    Q_OBJECT

public:
    explicit QBHighlightsController(QWidget* parent = nullptr);

    // Loads the list (first when the pane has made the tab); the answer of an
    // earlier request still out is dropped.
    void fetchHighlights();

    bool loading() const { return m_loading; }
    // Told each time the loading state is set.
    void setLoadingDidChange(std::function<void()> block) { m_loadingDidChange = std::move(block); }

    const QList<QBHighlight>& currentHighlights() const { return m_model->records(); }
    // The selected highlight; null without a selection.
    const QBHighlight* selectedHighlight() const;

    // Commands. Each acts on the selected row and does nothing without one;
    // openRow prefers the row that was double-clicked.
    void openRow(int clickedRow = -1);
    void openInBrowser();
    void copyLink();
    void copyText();
    // Asks, then deletes the selected highlight; the list then loads again.
    void deleteSelected();
    // A new post quoting the selected highlight.
    void startNewPost();
    // New Post: quotes the selected highlight; false without a selection, when
    // the command goes on to open an empty post.
    bool newDocument();
    QString newDocumentTitle() const;

    // The context menu of the selected row.
    QMenu* contextMenu() const { return m_menu; }
    QBRecordsListView* tableView() const { return m_tableView; }
    QLabel* messageLabel() const;

private:
    void setLoading(bool loading);
    void highlightsDidLoad(const HttpResponse& response);
    void deleteHighlight(const QBHighlight& highlight);
    void setupMenu();

    QBRecordsListView* m_tableView;
    QBRecordsModel<QBHighlight>* m_model;
    QBListMessage* m_message;
    QMenu* m_menu;
    RequestGeneration m_loadGeneration;
    bool m_loading = false;
    std::function<void()> m_loadingDidChange;
};
