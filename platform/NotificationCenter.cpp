/*
 * Keeps a list of handlers by notification name and calls the matching ones on the center's
 * thread. A post from that thread runs them before it returns; one from another thread goes
 * through Dispatch::main and meets the list as it stands at delivery. The list has no lock, so it
 * must be changed on that thread too. Handlers may change it or post again while deliver runs.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>


#include <QCoreApplication>
#include <QThread>

#include "platform/Dispatch.h"

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter* center = [] {
        auto* c = new NotificationCenter;
        // A QObject belongs to the thread that makes it, so a first call from a worker needs this
        // move. Without an application the center stays where it was made.
        if (auto* app = QCoreApplication::instance())
            c->moveToThread(app->thread());
        return c;
    }();
    return *center;
}

NotificationCenter::NotificationCenter(QObject* parent) : QObject(parent) {}

void NotificationCenter::post(const QString& name, QObject* sender, const QVariantMap& userInfo)
{
    Notification notification{name, sender, userInfo};
    if (QThread::currentThread() == thread()) {
        deliver(notification);
        return;
    }
    // Follows the sender while delivery waits; the raw pointer in the copied notification would
    // not notice its destruction.
    QPointer<QObject> guardedSender(sender);
    // The center lives on the main thread (see defaultCenter).
    Dispatch::main(QPointer<NotificationCenter>(this),
                   [this, notification, guardedSender, hadSender = sender != nullptr]() mutable {
                       // A sender destroyed before delivery is reported as absent, never as a dangling pointer.
                       if (hadSender && !guardedSender)
                           notification.sender = nullptr;
                       deliver(notification);
                   });
}

void NotificationCenter::deliver(const Notification& notification)
{
    // Observers may add or remove observers while handling: work on a snapshot of ids.
    std::vector<quint64> ids;
    for (const Observer& observer : m_observers) {
        if (observer.name == notification.name)
            ids.push_back(observer.id);
    }
    for (quint64 id : ids) {
        // Looked up afresh by id: an observer removed by an earlier handler is skipped, and one
        // added during this delivery is not called for it.
        auto it = std::find_if(m_observers.begin(), m_observers.end(),
                               [id](const Observer& o) { return o.id == id; });
        if (it == m_observers.end() || !it->owner)
            continue;
        if (!it->anySender && it->sender.data() != notification.sender)
            continue;
        // Called through a copy, since a handler that removes its own observer would otherwise
        // destroy the function while it runs.
        Handler handler = it->handler;
        handler(notification);
    }
    m_observers.erase(std::remove_if(m_observers.begin(), m_observers.end(),
                                     [](const Observer& o) { return !o.owner; }),
                      m_observers.end());
}

void NotificationCenter::addObserver(QObject* owner, const QString& name, Handler handler, QObject* sender)
{
    Q_ASSERT(owner);
    Observer observer;
    observer.owner = owner;
    observer.name = name;
    observer.sender = sender;
    observer.anySender = sender == nullptr;
    observer.handler = std::move(handler);
    observer.id = m_nextId++;
    m_observers.push_back(std::move(observer));
    // One connection per owner serves all its observers. removeObserver leaves both the connection
    // and this entry in place, so adding the owner again does not connect twice.
    if (!m_watchedOwners.contains(owner)) {
        m_watchedOwners.insert(owner);
        connect(owner, &QObject::destroyed, this, [this](QObject* gone) {
            m_watchedOwners.remove(gone);
            // The owner's QPointers already read null when destroyed is emitted, so this test
            // finds its observers.
            m_observers.erase(std::remove_if(m_observers.begin(), m_observers.end(),
                                             [](const Observer& o) { return !o.owner; }),
                              m_observers.end());
        });
    }
}

void NotificationCenter::removeObserver(QObject* owner, const QString& name)
{
    m_observers.erase(std::remove_if(m_observers.begin(), m_observers.end(),
                                     [&](const Observer& o) {
                                         return o.owner == owner && (name.isEmpty() || o.name == name);
                                     }),
                      m_observers.end());
}

int NotificationCenter::observerCount(const QString& name) const
{
    return static_cast<int>(std::count_if(m_observers.begin(), m_observers.end(), [&](const Observer& o) {
        return o.owner && o.name == name;
    }));
}
