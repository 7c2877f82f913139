/*
 * Keeps a one-row list whose items each carry a KRAccountCell, and turns clicks, keys and menu
 * choices into signals or notifications. The list owns the selection; the cells only mirror it,
 * through updateSelectedCells(), after each selection change and each refill. Presses that ask for
 * options first settle the selection, then schedule the menu, whose one action posts the removal
 * request.
 */
#include "shell/views/KRAccountsCollectionView.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/views/KRAccountCell.h"

KRAccountsCollectionView::KRAccountsCollectionView(QWidget* parent) : QListWidget(parent)
{
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    setMovement(QListView::Static);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells draw their own selection (the arrow).
    QPalette clear = palette();
    // Without this the style's highlight would be drawn behind the selected cell as well as the
    // arrow.
    clear.setColor(QPalette::Highlight, Qt::transparent);
    setPalette(clear);
    connect(this, &QListWidget::itemSelectionChanged, this, [this] { updateSelectedCells(); });
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { emit itemChosen(row(item)); });
}

void KRAccountsCollectionView::setAccounts(const QList<KRAccount>& accounts)
{
    // Drops surplus items from the end: with 5 items and 3 accounts, rows 4 and 3 go. takeItem()
    // gives up ownership, so the item must be deleted here.
    while (count() > accounts.size())
        delete takeItem(count() - 1);
    for (int row = 0; row < accounts.size(); ++row) {
        KRAccountCell* cell = cellAt(row);
        if (cell) {
            cell->prepareForReuse();
        } else {
            // Constructing an item with the list as parent appends it. The rows before it exist by
            // now, so it lands at index `row`.
            auto* item = new QListWidgetItem(this);
            cell = new KRAccountCell;
            item->setSizeHint(cell->sizeHint());
            setItemWidget(item, cell);
        }
        cell->setupWithAccount(accounts.at(row));
    }
    // Refilling clears each reused cell's selected flag and hides its arrow, while the list may
    // keep its selection without a signal, so the state is copied again.
    updateSelectedCells();
}

KRAccountCell* KRAccountsCollectionView::cellAt(int row) const
{
    QListWidgetItem* found = item(row);
    // item() gives null for a row out of range, so callers can probe for a cell; setAccounts()
    // relies on this to tell reuse from creation.
    return found ? qobject_cast<KRAccountCell*>(itemWidget(found)) : nullptr;
}

void KRAccountsCollectionView::updateSelectedCells()
{
    for (int row = 0; row < count(); ++row) {
        if (KRAccountCell* cell = cellAt(row))
            cell->setSelected(item(row)->isSelected());
    }
}

void KRAccountsCollectionView::mousePressEvent(QMouseEvent* event)
{
    // With other buttons Control changes nothing; those presses take the ordinary path below.
    const bool control = event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier);
    if (control) {
        // A Control-click asks for the options of the item under it, as a right-click
        // does: it selects that item rather than toggling it.
        if (QListWidgetItem* pressed = itemAt(event->position().toPoint()))
            setCurrentItem(pressed, QItemSelectionModel::ClearAndSelect);
    } else {
        QListWidget::mousePressEvent(event);
    }
    if (event->button() == Qt::RightButton || control)
        showOptionsMenuForEvent(event->position().toPoint());
}

void KRAccountsCollectionView::keyPressEvent(QKeyEvent* event)
{
    // With no current item the row is -1, and the key goes to the base class instead of choosing
    // anything.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentRow() >= 0) {
        emit itemChosen(currentRow());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void KRAccountsCollectionView::showOptionsMenuForEvent(const QPoint& position)
{
    // Runs after the press has been handled, so the position is captured by value. Two presses
    // within the delay schedule two menus, and the second closes the first.
    Clock::current().schedule(kOptionsMenuDelayMs, this, [this, position] {
        if (m_optionsMenu)
            m_optionsMenu->close();
        auto* menu = new QMenu(kOptionsMenuTitle, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction* remove = menu->addAction(kRemoveAccountTitle);
        connect(remove, &QAction::triggered, this, [this] { removeAccount(); });
        m_optionsMenu = menu;
        // Mapped to the screen only now, so the menu follows a window that moved during the delay.
        menu->popup(viewport()->mapToGlobal(position));
    });
}

void KRAccountsCollectionView::removeAccount()
{
    // No account is named in the post; a receiver has only the sender to find out which one is
    // meant.
    NotificationCenter::defaultCenter().post(ShellNotifications::RemoveAccount, this);
}
