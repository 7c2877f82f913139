#pragma once

#include <functional>

#include <QObject>
#include <QPointer>

class QWidget;

// Keeps a section's blog name fresh: asks the service for the account's blogs
// (KRBlogsController::fetchDestinationsInBackground) each time the section
// shows and each time its window becomes the active window again, unless the
// account prefers its external weblog. `refreshed` runs on the main thread
// after each answer, while the section lives.
class KRBlogsRefresher : public QObject
{
    Q_OBJECT

public:
    KRBlogsRefresher(QWidget* section, std::function<void()> refreshed);

    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow(QWidget* window);

    QWidget* m_section;
    QPointer<QWidget> m_window;
    std::function<void()> m_refreshed;
};
