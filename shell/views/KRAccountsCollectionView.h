#pragma once

#include <QList>
#include <QMenu>
#include <QListWidget>
#include <QPoint>
#include <QPointer>

#include "shell/accounts/KRAccount.h"

class KRAccountCell;

// The Preferences' list of accounts: one KRAccountCell per account, in a row. A
// right-click or a Control-click selects an item and, a moment later, offers
// "Remove Account", which posts "KRRemoveAccount" with the list as sender. The
// arrow keys move the highlight (currentRowChanged); a click on an item or
// Return on the highlighted one chooses it (itemChosen).
class KRAccountsCollectionView : public QListWidget
{
    Q_OBJECT

public:
    static inline const QString kOptionsMenuTitle = QStringLiteral("Options");
    static inline const QString kRemoveAccountTitle = QStringLiteral("Remove Account");
    // The options menu waits this long after the press that asked for it.
    static constexpr int kOptionsMenuDelayMs = 200;

    explicit KRAccountsCollectionView(QWidget* parent = nullptr);

    // One item per account (the Preferences end with a placeholder of username
    // ""); items are reused, each cleared before it shows its next account.
    void setAccounts(const QList<KRAccount>& accounts);
    KRAccountCell* cellAt(int row) const;

    // The options menu, while it is open.
    QMenu* optionsMenu() const { return m_optionsMenu; }
    // Opens the options menu at `position` (in the viewport) after kOptionsMenuDelayMs.
    void showOptionsMenuForEvent(const QPoint& position);
    void removeAccount();

signals:
    void itemChosen(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateSelectedCells();

    QPointer<QMenu> m_optionsMenu;
};
