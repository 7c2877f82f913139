#pragma once

#include <QAction>

// A toolbar item that is never enabled, whatever validation says.
class QBUnacceptableToolbarItem : public QAction
{
    Q_OBJECT

public:
    explicit QBUnacceptableToolbarItem(const QString& text = QString(), QObject* parent = nullptr);
};
