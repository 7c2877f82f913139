#include "shell/helpers/ItemViewExtensions.h"

void qb_safeReloadAtIndex(QAbstractItemView* view, const QModelIndex& index)
{
    if (!view || !index.isValid() || index.model() != view->model())
        return;
    if (index.row() >= view->model()->rowCount(index.parent()))
        return;
    view->update(index);
}
