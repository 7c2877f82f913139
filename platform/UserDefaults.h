#pragma once

#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// A typed, persistent key-value store: text, integers, floating numbers, flags,
// dates, lists and dictionaries keep their kind across restarts. Reads and writes
// are safe from any thread; every write reaches the file at once, atomically.
class UserDefaults : public QObject
{
    Q_OBJECT

public:
    // The store of the running program, in the XDG config folder.
    static UserDefaults& standard();
    // Points the standard store at another file (tests give each case its own).
    static void resetStandard(const QString& path);
    static QString defaultPath();

    explicit UserDefaults(const QString& path, QObject* parent = nullptr);

    QString path() const;

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant objectForKey(const QString& key) const;
    bool contains(const QString& key) const;
    void setObject(const QVariant& value, const QString& key);
    void removeObjectForKey(const QString& key);

    QString stringForKey(const QString& key) const;
    qlonglong integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    QVariantList arrayForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;

    // Defaults answer reads of absent keys; they are never written to the file.
    void registerDefaults(const QVariantMap& defaults);

    // Everything stored (without the registered defaults).
    QVariantMap dictionaryRepresentation() const;

    // Whether the last write reached the file.
    bool lastWriteSucceeded() const;

signals:
    // Emitted on the thread that owns the store after a key changed.
    void changed(const QString& key);

private:
    void load();
    bool save(const QVariantMap& values) const;
    void announce(const QString& key);

    QString m_path;
    mutable QReadWriteLock m_lock;
    QVariantMap m_values;
    QVariantMap m_defaults;
    bool m_lastWriteSucceeded = true;
};
