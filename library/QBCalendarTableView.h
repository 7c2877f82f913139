#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QMap>
#include <QPointF>

class QBCalendarMonthView;

// The reading calendar's list: one month view per row, of the height its
// delegate gives. Only the rows in sight have a view; a view scrolled out of
// sight is reused for the next row that comes in. Every mouse-down goes to the
// delegate (the list selects nothing itself), and every key goes to it first.
class QBCalendarTableView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    class Delegate
    {
    public:
        virtual ~Delegate() = default;
        virtual int numberOfRows() const = 0;
        virtual int heightOfRow(int row) const = 0;
        // Gives a (possibly reused) view its row's month, selection and pictures.
        virtual void configureView(QBCalendarMonthView* view, int row) = 0;
        // `point` in the list's content, from its top.
        virtual void calendarMouseDown(const QPointF& point, Qt::KeyboardModifiers modifiers, int clickCount) = 0;
        // Whether the key was handled; when not, the list scrolls as usual.
        virtual bool calendarKeyDown(int key, Qt::KeyboardModifiers modifiers) = 0;
    };

    explicit QBCalendarTableView(QWidget* parent = nullptr);

    void setDelegate(Delegate* delegate) { m_delegate = delegate; }
    // Reads the rows again and gives every view in sight its row anew.
    void reloadData();
    int numberOfRows() const { return int(m_tops.size()) - 1; }

    // In content coordinates.
    QRect rectOfRow(int row) const;
    int rowAtPoint(const QPointF& point) const;
    int contentHeight() const { return m_tops.isEmpty() ? 0 : m_tops.last(); }
    int visibleHeight() const;
    int contentOffset() const;
    void scrollToOffset(int y);
    // Scrolls as little as needed to show `rect` (content coordinates).
    void scrollRectToVisible(const QRect& rect);

    // The view showing a row, while the row is in sight; null otherwise.
    QBCalendarMonthView* viewAtRow(int row) const { return m_views.value(row); }
    QList<QBCalendarMonthView*> visibleViews() const { return m_views.values(); }
    // Every view in sight draws again (a picture arrived).
    void redrawVisibleViews();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateScrollBar();
    void layoutRows();

    Delegate* m_delegate = nullptr;
    // The top of every row, and the content's height last.
    QList<int> m_tops{0};
    QMap<int, QBCalendarMonthView*> m_views;
    QList<QBCalendarMonthView*> m_spareViews;
};
