/*
 * Fills two scroll areas with checkbox cells built from a shared post destination and writes the
 * user's ticks back to it. A tick arrives as an application-wide notification, is matched to a
 * cell of these panes, changes the destination and is then announced by selectionChanged(). The
 * open flags only take effect when an update method runs, since that is where cells are rebuilt
 * and heights set; code that sets a flag directly must call the update itself. A delayed reset of
 * the initial category shares one timer handle between closing and reopening.
 */
#include "editor/KRPostingPanes.h"

#include <algorithm>

#include <QBoxLayout>
#include <QCheckBox>
#include <QScrollArea>

#include "editor/EditorNotifications.h"
#include "editor/KRCheckboxPaneView.h"
#include "editor/KRPostDestination.h"
#include "editor/KRPostingCheckboxCell.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/SettingsKeys.h"

namespace {

constexpr int kPaneSpacing = 4;

} // namespace

KRPostingPanes::KRPostingPanes(QScrollArea* categoriesView, QBoxLayout* layout, KRPostDestination& destination,
                               QObject* parent)
    : QObject(parent), m_categoriesView(categoriesView), m_crosspostView(new QScrollArea(categoriesView->parentWidget())),
      m_destination(destination), m_categoriesPaneView(new KRCheckboxPaneView),
      m_crosspostPaneView(new KRCheckboxPaneView)
{
    // The cross-posting pane lies between the categories pane and the attachment strip.
    m_crosspostView->setObjectName(QStringLiteral("crosspostCollectionView"));
    m_crosspostView->setFrameShape(QFrame::NoFrame);
    m_crosspostView->setWidgetResizable(true);
    m_crosspostView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int index = layout->indexOf(categoriesView);
    // The spacing goes in at the same index afterwards and pushes the pane down. With the
    // categories at index 2, the pane first lands at 3, then the gap takes 3 and the pane moves to
    // 4.
    layout->insertWidget(index + 1, m_crosspostView);
    layout->insertSpacing(index + 1, kPaneSpacing);
    m_categoriesPaneView->setObjectName(QStringLiteral("categoriesPaneView"));
    // The pane view was created without a parent; setWidget() makes the scroll area its owner, so
    // nothing here deletes it.
    categoriesView->setWidget(m_categoriesPaneView);
    m_crosspostPaneView->setObjectName(QStringLiteral("crosspostPaneView"));
    m_crosspostView->setWidget(m_crosspostPaneView);
    // Both panes start at height 0 and stay so until an update method sizes them.
    categoriesView->setFixedHeight(0);
    m_crosspostView->setFixedHeight(0);
    // The observer names no sender, so it hears the checkboxes of every editor; checkboxChanged()
    // sorts out which belong here.
    NotificationCenter::defaultCenter().addObserver(this, EditorNotifications::PostingCheckboxChanged,
                                                    [this](const Notification& notification) {
                                                        checkboxChanged(notification.sender);
                                                    });
}

QWidget* KRPostingPanes::categoriesPane() const
{
    return m_categoriesView;
}

QWidget* KRPostingPanes::crosspostPane() const
{
    return m_crosspostView;
}

int KRPostingPanes::calculatedPaneHeightForTitles(const QStringList& titles, int width)
{
    return KRCheckboxPaneView::calculatedHeightForTitles(titles, width);
}

void KRPostingPanes::updateCategoriesPane()
{
    // Only displayed categories get a box. A selected category that is not displayed stays
    // selected in the destination, as filling the pane writes nothing back.
    const QStringList shown = m_destination.displayedCategories();
    const QStringList selected = m_destination.selectedCategories();
    QList<KRPostingCheckboxCell*> cells;
    for (const QString& name : shown)
        cells << new KRCategoryCell(name, selected.contains(name));
    m_categoriesPaneView->setCells(cells);
    // The height depends on the current viewport width, so a later change of width needs another
    // update. Content 150 high is cut to 120 and scrolls, content 60 high keeps 60, and a closed
    // pane gets 0.
    m_categoriesHeight =
        m_isShowingCategories
            ? std::min(kMaximumHeight, calculatedPaneHeightForTitles(shown, m_categoriesView->viewport()->width()))
            : 0;
    m_categoriesView->setFixedHeight(m_categoriesHeight);
}

void KRPostingPanes::updateCrosspostPane()
{
    const QStringList selected = m_destination.selectedCrosspostUIDs();
    QList<KRPostingCheckboxCell*> cells;
    // The uid identifies a service and decides the tick; the name is only its label.
    for (const QVariant& service : m_destination.crosspostServices()) {
        const QVariantMap target = service.toMap();
        const QString uid = target.value(QStringLiteral("uid")).toString();
        cells << new QBCrosspostCell(uid, target.value(QStringLiteral("name")).toString(), selected.contains(uid));
    }
    m_crosspostPaneView->setCells(cells);
    m_crosspostHeight = m_isShowingCrosspostServices
                            ? std::min(kMaximumHeight, calculatedPaneHeightForTitles(m_destination.crosspostTitles(),
                                                                                     m_crosspostView->viewport()->width()))
                            : 0;
    m_crosspostView->setFixedHeight(m_crosspostHeight);
}

void KRPostingPanes::checkboxChanged(QObject* sender)
{
    // Other editors' panes are theirs.
    auto* cell = qobject_cast<KRPostingCheckboxCell*>(sender);
    if (!cell || !cell->checkbox())
        return;
    const bool checked = cell->checkbox()->isChecked();
    // Both the cell's type and its presence in this object's pane must match. The type tells
    // whether value() is passed on as a category or as a cross-posting uid, and the presence test
    // turns away cells of another editor.
    if (qobject_cast<KRCategoryCell*>(cell) && m_categoriesPaneView->cells().contains(cell))
        m_destination.setCategorySelected(cell->value(), checked);
    else if (qobject_cast<QBCrosspostCell*>(cell) && m_crosspostPaneView->cells().contains(cell))
        m_destination.setCrosspostSelected(cell->value(), checked);
    else
        return;
    emit selectionChanged();
}

void KRPostingPanes::resetInitialCategoryDisplay()
{
    // The handle is cleared first because this also runs from the timer itself, after which the
    // handle is spent.
    m_resetInitialCategoryTimer = 0;
    m_destination.resetInitialCategory();
    updateCategoriesPane();
}

void KRPostingPanes::toggleCategories()
{
    // A reset still pending from the last close is cancelled, or it would rebuild the cells under
    // the user after a quick reopening.
    if (m_resetInitialCategoryTimer != 0)
        Clock::current().cancel(m_resetInitialCategoryTimer);
    m_resetInitialCategoryTimer = 0;
    // When opening, the reset comes before the flag flips, so its own update still sizes the pane
    // as closed; the update further down then gives it the open height.
    if (!m_isShowingCategories && !m_destination.initialCategoryName().isEmpty())
        resetInitialCategoryDisplay();
    m_isShowingCategories = !m_isShowingCategories;
    UserDefaults::standard().setObject(m_isShowingCategories, SettingsKeys::IsShowingCategories);
    updateCategoriesPane();
    // Once the pane is closed, it shows every category the next time.
    if (!m_isShowingCategories && !m_destination.initialCategoryName().isEmpty())
        m_resetInitialCategoryTimer = Clock::current().schedule(1000, this, [this] { resetInitialCategoryDisplay(); });
}

void KRPostingPanes::toggleCrossposting()
{
    // The flag must flip before the update, which reads it to choose the height.
    m_isShowingCrosspostServices = !m_isShowingCrosspostServices;
    UserDefaults::standard().setObject(m_isShowingCrosspostServices, SettingsKeys::IsShowingCrosspostServices);
    updateCrosspostPane();
}
