/*
 * A splitter that paints its dividers in one flat colour, chosen for light or dark mode. Both
 * constructors register for the dark mode notification, and the handles ask for the colour each
 * time they paint, so a repaint is enough to follow a change.
 */
#include "timeline/QBSplitView.h"

#include <QPainter>
#include <QSplitterHandle>

#include "platform/NotificationCenter.h"
#include "shell/helpers/AppearanceExtensions.h"
#include "shell/helpers/ShellNotifications.h"

namespace {

class QBSplitViewHandle : public QSplitterHandle
{
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QBSplitView::dividerColor());
    }
};

} // namespace

QBSplitView::QBSplitView(QWidget* parent) : QSplitter(parent)
{
    setupNotifications();
}

QBSplitView::QBSplitView(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent)
{
    setupNotifications();
}

QColor QBSplitView::dividerColor()
{
    if (kr_isDarkMode())
        return QColor::fromRgbF(0.22f, 0.24f, 0.26f, 1.0f);
    return QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1.0f);
}

// QSplitter calls this when it needs a handle for a widget; the handle is a child of the splitter,
// which deletes it.
QSplitterHandle* QBSplitView::createHandle()
{
    return new QBSplitViewHandle(orientation(), this);
}

void QBSplitView::setupNotifications()
{
    NotificationCenter::defaultCenter().addObserver(this, ShellNotifications::DarkModeAppearanceDidChange,
                                                    [this](const Notification&) {
                                                        // A splitter has one handle per widget, so count()
                                                        // covers them; handle 0 stays hidden, and updating
                                                        // it does no harm.
                                                        for (int i = 0; i < count(); ++i)
                                                            handle(i)->update();
                                                        update();
                                                    });
}
