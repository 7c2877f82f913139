#pragma once

#include <QAbstractButton>

class QLabel;

// The current blog's host name as a button (the blog-content panes). While the
// pointer is over it, and only when its host has set showsChevron (more than one
// blog cached) and the title leaves room, a small chevron follows the title. The
// button acts on the press, not on release: it emits `pressed` (and never
// `clicked`), on which hosts open the "Blogs" menu.
class KRHostnameButton : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int kChevronSide = 12;
    static constexpr int kChevronGap = 6;
    // The extra width asked for while the chevron may show.
    static constexpr int kChevronAllowance = 18;
    static constexpr int kPadding = 4;

    explicit KRHostnameButton(QWidget* parent = nullptr);

    // Sets the text and its tooltip.
    void setTitle(const QString& title);
    QString title() const { return text(); }

    bool showsChevron() const { return m_showsChevron; }
    void setShowsChevron(bool shows);
    bool isHovering() const { return m_hovering; }
    QLabel* chevronView() const { return m_chevronView; }

    // The title as drawn in the button's width: elided when it does not fit.
    QString shownTitle() const;

    // Where the title is drawn, and where the chevron goes after it.
    QRect titleRect() const;
    QRect chevronFrame() const;
    bool hasRoomForChevron() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The chevron of both host-name views: "chevron.down", 12 by 12, hidden.
    static QLabel* makeChevronView(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int textWidth() const;
    void updateChevronVisibility();

    QLabel* m_chevronView = nullptr;
    bool m_showsChevron = false;
    bool m_hovering = false;
};
