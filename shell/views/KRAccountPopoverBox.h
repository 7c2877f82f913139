#pragma once

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QList>
#include <QMenu>
#include <QPointer>

#include "shell/accounts/KRAccount.h"

class QAction;

// The account box of the main window's toolbar: the current account's avatar
// and "@" name, which the main window puts in it, and, while more than one
// account is signed in, a menu of every account on a press. Choosing one posts
// "KRSwitchAccount" with its username; the main window makes the switch. With
// one account a press moves the window instead.
class KRAccountPopoverBox : public QFrame
{
    Q_OBJECT

public:
    // One item of the accounts menu.
    struct AccountMenuItem
    {
        QString title; // "@" and the username
        KRAccount account;
        QImage image; // the account's avatar file, round, 20 by 20; null without one
        bool checked = false;
    };

    static inline const QString kMenuTitle = QStringLiteral("Accounts");
    static inline const QString kHoverColorName = QStringLiteral("color_profile_hover_background");
    static constexpr int kMenuImageSide = 20;
    // The menu opens this far below the box.
    static constexpr int kMenuOffset = 7;

    explicit KRAccountPopoverBox(QWidget* parent = nullptr);

    // The arrow that marks the box as a menu; hidden by set-up with fewer than
    // two accounts (later the main window shows or hides it).
    void setTriangleView(QWidget* triangle) { m_triangleView = triangle; }
    QWidget* triangleView() const { return m_triangleView; }
    // Once, after the box and its arrow exist.
    void setupAccountPopover();

    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor& color);
    QColor savedFillColor() const { return m_savedFillColor; }
    // Clear in the dark look, else the fill the box had at set-up.
    void updateBackground();

    static bool hasMultipleAccounts();
    bool mouseDownCanMoveWindow() const { return !hasMultipleAccounts(); }

    // The accounts menu's items: every account in sign-in order, the current one checked.
    static QList<AccountMenuItem> accountMenuItems();
    // The menu last opened by a press, while it is open.
    QMenu* accountsMenu() const { return m_menu; }
    // Opens the accounts menu below the box (nothing with fewer than two accounts).
    void showAccountsMenu();
    // Posts "KRSwitchAccount" for the item's account (its data is the username),
    // also for the current one.
    void switchAccount(QAction* item);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPointer<QWidget> m_triangleView;
    QPointer<QMenu> m_menu;
    QColor m_fillColor = Qt::transparent;
    QColor m_originalLightColor = Qt::transparent;
    QColor m_savedFillColor = Qt::transparent;
    bool m_isSetUp = false;
};
