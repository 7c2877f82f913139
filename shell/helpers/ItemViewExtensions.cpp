/*
 * Repaints a single item or fades a whole view, ignoring a missing view.
 */
#include "shell/helpers/ItemViewExtensions.h"

#include <QGraphicsOpacityEffect>

void qb_safeReloadAtIndex(QAbstractItemView* view, const QModelIndex& index)
{
    if (!view || !index.isValid() || index.model() != view->model())
        return;
    // An index kept while rows were removed can still name this model but lie past its end.
    if (index.row() >= view->model()->rowCount(index.parent()))
        return;
    view->update(index);
}

void kr_setViewAlpha(QWidget* view, qreal alpha)
{
    if (!view)
        return;
    if (alpha >= 1) {
        view->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(view);
    effect->setOpacity(alpha);
    // The view owns the effect and deletes its previous one.
    view->setGraphicsEffect(effect);
}
