#pragma once

#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>

// A named notification: its name, the object that posted it and a small payload
// with lower-case keys. An absent key means the value is not given.
struct Notification
{
    QString name;
    QObject* sender = nullptr;
    QVariantMap userInfo;
};

// Delivers named notifications on the main thread. Observers are tied to an owner
// and disappear with it, so no callback outlives the object it belongs to.
class NotificationCenter : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Posting on the main thread delivers at once, in the order observers were
    // added; posting from another thread queues delivery to the main thread.
    void post(const QString& name, QObject* sender = nullptr, const QVariantMap& userInfo = {});

    // Observe `name` (from any sender when `sender` is null) until `owner` goes away.
    // Observers are added and removed on the main thread.
    void addObserver(QObject* owner, const QString& name, Handler handler, QObject* sender = nullptr);
    void removeObserver(QObject* owner, const QString& name = QString());

    int observerCount(const QString& name) const;

private:
    explicit NotificationCenter(QObject* parent = nullptr);
    void deliver(const Notification& notification);

    struct Observer
    {
        QPointer<QObject> owner;
        QString name;
        QPointer<QObject> sender;
        bool anySender = true;
        Handler handler;
        quint64 id = 0;
    };
    std::vector<Observer> m_observers;
    QSet<QObject*> m_watchedOwners;
    quint64 m_nextId = 1;
};
