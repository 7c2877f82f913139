#include "editor/KRPostWindowController.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "editor/KRPostController.h"
#include "platform/NotificationCenter.h"
#include "shell/helpers/ShellNotifications.h"

KRPostWindowController::KRPostWindowController(KRPostController* postController)
    : m_postController(postController)
{
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(postController->isPage() ? QStringLiteral("New Page") : QStringLiteral("New Post"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(postController);
    resize(520, 360);
}

void KRPostWindowController::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    NotificationCenter::defaultCenter().post(ShellNotifications::PostWindowDidClose, this);
}
