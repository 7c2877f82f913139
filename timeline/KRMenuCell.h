#pragma once

#include <QIcon>
#include <QWidget>

class QLabel;
class QBProgressSpinner;

// One section row of the sidebar: symbol, title and a spinner that turns while
// the section loads. Any part of the program drives the spinner through
// "TimelineDidStartLoading" and "TimelineDidStopLoading".
class KRMenuCell : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kIconSide = 24;

    explicit KRMenuCell(int sidebarRow, QWidget* parent = nullptr);

    int sidebarRow() const { return m_sidebarRow; }
    QLabel* titleField() const { return m_titleField; }
    QLabel* iconView() const { return m_iconView; }
    QBProgressSpinner* progressSpinner() const { return m_progressSpinner; }
    // Icons are drawn at half opacity while the window is not active.
    void setIconDimmed(bool dimmed);
    // A selected row draws its symbol and title in the selection's text colour.
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void setupNotifications();
    // Draws the symbol again in the palette's colours at the screen's pixel ratio.
    void updateIcon();

    int m_sidebarRow;
    QLabel* m_titleField;
    QLabel* m_iconView;
    QBProgressSpinner* m_progressSpinner;
    QIcon m_icon;
    bool m_selected = false;
};
