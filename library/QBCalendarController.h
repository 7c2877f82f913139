#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QVariantMap>
#include <QWidget>

#include "library/QBCalendarTableView.h"
#include "platform/RequestGeneration.h"
#include "timeline/QBClockAnimation.h"

class QBCalendarMonthView;
class QBCalendarPictures;
class QBCalendarPublishHeaderView;
class QBProgressSpinner;
class QLabel;
class QPushButton;
struct HttpResponse;

// The Calendar tab of the Bookshelves pane: the books the user finished, month
// by month, one card per month. A book is selected with the mouse or the keys
// and its page opens in the browser. Above the months, a bar offers to publish
// the calendar as a page of the hosted blog when none of its pages holds it.
class QBCalendarController : public QWidget, private QBCalendarTableView::Delegate
{
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading)

public:
    // A book as (month row, index in that month's "books").
    struct IndexPath
    {
        int month = 0;
        int book = 0;
        bool operator==(const IndexPath&) const = default;
    };
    // Whether a pages answer holds the calendar page; undetermined when it cannot tell.
    enum class PageScan { Yes, No, Undetermined };

    static constexpr int kPublishHeaderHeight = 48;
    static constexpr int kPagesPerScan = 100;
    static constexpr int kPublishAnimationMs = 200;

    explicit QBCalendarController(QWidget* parent = nullptr);
    ~QBCalendarController() override;

    // Loads the months again and checks the offer of the calendar page.
    void reloadCalendar();
    void focusContent();

    bool loading() const { return m_loading; }
    // Told each time the loading state is set.
    void setLoadingDidChange(std::function<void()> block) { m_loadingDidChange = std::move(block); }

    // The valid months of a "/books/calendar" answer, or none when it is no list of months.
    static std::optional<QVariantList> monthsFromResponse(const QVariant& parsed);
    const QVariantList& months() const { return m_months; }
    // Shows validated months, as a load does: the selection is cleared.
    void setMonths(const QVariantList& months);
    int heightOfRow(int row) const override;

    std::optional<IndexPath> selectedBookIndexPath() const { return m_selectedBookIndexPath; }
    void selectBookAtIndexPath(std::optional<IndexPath> indexPath);
    void openBook(const QVariantMap& book);
    // The page of a book's ISBN on the service; empty without an ISBN.
    static QString bookPageURL(const QVariantMap& book);

    // The table's events; `point` in the table's content coordinates.
    void calendarMouseDown(const QPointF& point, Qt::KeyboardModifiers modifiers, int clickCount) override;
    bool calendarKeyDown(int key, Qt::KeyboardModifiers modifiers) override;

    // The cached picture of an address, or a null image while it is fetched.
    QImage imageForURL(const QString& url);

    // The offer of the calendar page.
    void checkCalendarPage();
    void addCalendarPage();
    static PageScan responseContainsCalendarPage(const QVariant& parsed);
    bool pageDestinationIsCurrent() const;
    bool isPublishHeaderVisible() const;
    bool publishingPage() const { return m_publishingPage; }
    int publishHeaderHeight() const { return m_publishHeaderHeight; }

    QBCalendarTableView* tableView() const { return m_tableView; }
    QLabel* messageLabel() const { return m_messageLabel; }
    QPushButton* retryButton() const { return m_retryButton; }
    QBCalendarPublishHeaderView* publishHeader() const { return m_publishHeader; }
    QLabel* publishLabel() const { return m_publishLabel; }
    QPushButton* publishButton() const { return m_publishButton; }
    QBProgressSpinner* publishSpinner() const { return m_publishSpinner; }
    QBCalendarPictures* pictures() const { return m_pictures; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int numberOfRows() const override { return int(m_months.size()); }
    void configureView(QBCalendarMonthView* view, int row) override;

    void setLoading(bool loading);
    void calendarDidLoad(const HttpResponse& response, const QString& username);
    void showMessage(const QString& text, bool retry);
    void placeMessage();
    void selectNextBook(bool down);
    QVariantMap bookAt(const IndexPath& indexPath) const;

    void fetchCalendarPagesAtOffset(int offset, quint64 generation);
    void setPublishHeaderVisible(bool visible, bool animated);
    void setPublishHeaderHeight(int height);
    void showPageCreationError(const HttpResponse& response);

    QBCalendarTableView* m_tableView;
    QLabel* m_messageLabel;
    QPushButton* m_retryButton;
    QBCalendarPictures* m_pictures;
    QVariantList m_months;
    std::optional<IndexPath> m_selectedBookIndexPath;
    RequestGeneration m_loadGeneration;
    bool m_loading = false;
    std::function<void()> m_loadingDidChange;

    QBCalendarPublishHeaderView* m_publishHeader;
    QLabel* m_publishLabel;
    QPushButton* m_publishButton;
    QBProgressSpinner* m_publishSpinner;
    QBClockAnimation m_publishAnimation;
    RequestGeneration m_pageCheckGeneration;
    bool m_publishingPage = false;
    int m_publishHeaderHeight = 0;
    QString m_pageUsername;
    QString m_pageDestinationUID;
};
