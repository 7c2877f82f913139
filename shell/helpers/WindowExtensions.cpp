/*
 * Gives a window a Ctrl+W action that closes it; the action is the window's child and dies with
 * it.
 */
#include "shell/helpers/WindowExtensions.h"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

void kr_addCloseShortcut(QWidget* window)
{
    auto* closeAction = new QAction(window);
    closeAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+W")));
    QObject::connect(closeAction, &QAction::triggered, window, &QWidget::close);
    window->addAction(closeAction);
}
