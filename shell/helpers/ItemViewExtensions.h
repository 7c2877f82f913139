#pragma once

#include <QAbstractItemView>
#include <QModelIndex>

// Repaints one item of a view; an index that no longer belongs to the view's
// model, or a missing view, is ignored.
void qb_safeReloadAtIndex(QAbstractItemView* view, const QModelIndex& index);

// Shows `view` at `alpha` (0 transparent, 1 opaque); fully opaque keeps no effect.
void kr_setViewAlpha(QWidget* view, qreal alpha);
