/*
 * Keeps settings in two maps under one read-write lock: the stored values, read from the file at
 * construction, and the registered defaults, which answer when a key has no stored value. A change
 * updates the stored map and rewrites the whole file while the write lock is held, then announces
 * the key once the lock is released. The typed readers take their value from objectForKey() and
 * convert it without changing what is stored. The shared store is made on first request and can be
 * replaced, which has its own mutex.
 */
#include "platform/UserDefaults.h"

#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLoggingCategory>
#include <QPointer>
#include <QSaveFile>
#include <QThread>

#include "platform/AppFolders.h"
#include "platform/Dispatch.h"
#include "platform/VariantKinds.h"

Q_LOGGING_CATEGORY(lcDefaults, "quillby.defaults")

namespace {

// The file starts with this tag so that a foreign or truncated file is not read as settings.
constexpr quint32 kMagic = 0x51424446; // "QBDF"
// load() accepts only this exact number, so raising it makes existing files be ignored unless
// load() learns to read them.
constexpr quint32 kFormatVersion = 1;

std::mutex g_standardMutex;
// Never destroyed: a thread still finishing work at exit (or while a test points
// the store elsewhere) may hold the store it was given. A replaced store stays
// alive, answering as it did, rather than vanishing under that thread.
UserDefaults* g_standard = nullptr;
// The stores replaced so far, kept here (and never freed) so that they stay
// reachable rather than leaked.
QList<UserDefaults*>* g_replaced = new QList<UserDefaults*>;

// A JSON null is a valid QVariant that is also null, so both tests are needed. An empty string
// passes and is stored.
bool isValueOfStoredKind(const QVariant& value)
{
    return value.isValid() && !value.isNull();
}

// Change signals are delivered on the main thread, whichever thread first asked for the store.
UserDefaults* makeOnMainThread(const QString& path)
{
    auto* defaults = new UserDefaults(path);
    // Without an application object the store stays on the thread that made it, and its signals
    // are then emitted directly there.
    if (auto* app = QCoreApplication::instance())
        defaults->moveToThread(app->thread());
    return defaults;
}

} // namespace

UserDefaults& UserDefaults::standard()
{
    // Held through creation and file reading, so threads that ask at the same moment get the same
    // store.
    std::lock_guard guard(g_standardMutex);
    if (!g_standard)
        g_standard = makeOnMainThread(defaultPath());
    return *g_standard;
}

void UserDefaults::resetStandard(const QString& path)
{
    std::lock_guard guard(g_standardMutex);
    if (g_standard) {
        // Kept (see above), but no longer announcing anything.
        g_standard->blockSignals(true);
        g_replaced->append(g_standard);
    }
    // The new store starts with no registered defaults; those given to the old one are not carried
    // over.
    g_standard = makeOnMainThread(path);
}

QString UserDefaults::defaultPath()
{
    return AppFolders::configFolder() + QStringLiteral("/Quillby/defaults.dat");
}

UserDefaults::UserDefaults(const QString& path, QObject* parent) : QObject(parent), m_path(path)
{
    load();
}

QString UserDefaults::path() const
{
    return m_path;
}

void UserDefaults::load()
{
    QFile file(m_path);
    // A file that cannot be opened, as on a first run, leaves the store empty without a warning.
    if (!file.open(QIODevice::ReadOnly))
        return;
    QDataStream in(&file);
    // Must match the version set in save(), since it decides how each QVariant is laid out in the
    // file.
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0, version = 0;
    in >> magic >> version;
    // A file too short for both numbers leaves a zero in at least one of them, so it is turned
    // away here too.
    if (magic != kMagic || version != kFormatVersion) {
        qCWarning(lcDefaults) << "Ignoring unreadable settings file" << m_path;
        return;
    }
    // Read into a local map, so that a file damaged halfway leaves m_values untouched rather than
    // partly filled.
    QVariantMap values;
    in >> values;
    if (in.status() != QDataStream::Ok) {
        qCWarning(lcDefaults) << "Ignoring damaged settings file" << m_path;
        return;
    }
    m_values = values;
}

// Takes no lock itself: both callers hold the write lock, which also keeps two saves from
// overlapping.
bool UserDefaults::save(const QVariantMap& values) const
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // The data goes to a temporary file that replaces the real one only in commit(); on an early
    // return the previous settings stay.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcDefaults) << "Cannot write settings file" << m_path << file.errorString();
        return false;
    }
    // Set before anything is written, so the contents are readable by their owner alone from the
    // start.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_6_4);
    out << kMagic << kFormatVersion << values;
    if (out.status() != QDataStream::Ok || !file.commit()) {
        qCWarning(lcDefaults) << "Cannot write settings file" << m_path << file.errorString();
        return false;
    }
    return true;
}

QVariant UserDefaults::objectForKey(const QString& key) const
{
    QReadLocker locker(&m_lock);
    auto it = m_values.constFind(key);
    if (it != m_values.constEnd())
        return *it;
    return m_defaults.value(key);
}

bool UserDefaults::contains(const QString& key) const
{
    QReadLocker locker(&m_lock);
    return m_values.contains(key) || m_defaults.contains(key);
}

void UserDefaults::setObject(const QVariant& value, const QString& key)
{
    // Must come before the lock is taken: removeObjectForKey() locks m_lock itself, and the lock
    // is not recursive.
    if (!isValueOfStoredKind(value)) {
        removeObjectForKey(key);
        return;
    }
    {
        QWriteLocker locker(&m_lock);
        m_values.insert(key, value);
        // The value stays in memory even if the save fails. As the whole map is written each time,
        // the next successful save includes it.
        m_lastWriteSucceeded = save(m_values);
    }
    // Called outside the lock, because a directly connected slot may read this store and would
    // otherwise deadlock.
    announce(key);
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    {
        QWriteLocker locker(&m_lock);
        // Removing an absent key neither writes nor announces. After a real removal, reads fall
        // back to the registered default.
        if (!m_values.remove(key))
            return;
        m_lastWriteSucceeded = save(m_values);
    }
    announce(key);
}

void UserDefaults::announce(const QString& key)
{
    if (QThread::currentThread() == thread()) {
        emit changed(key);
        return;
    }
    // A store lives on the main thread (see makeOnMainThread).
    Dispatch::main(QPointer<UserDefaults>(this), [this, key] { emit changed(key); });
}

QString UserDefaults::stringForKey(const QString& key) const
{
    // A stored number (a flag included) reads as its decimal text.
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return VariantKinds::numberText(value);
}

qlonglong UserDefaults::integerForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (ok)
        return number;
    return static_cast<qlonglong>(value.toDouble());
}

double UserDefaults::doubleForKey(const QString& key) const
{
    return objectForKey(key).toDouble();
}

bool UserDefaults::boolForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString: {
        const QString text = value.toString().trimmed().toLower();
        // " Yes " is trimmed and lowered to "yes", so it is true. Other text counts only as a
        // nonzero whole number: "2" is true, "0" and "on" are false.
        return text == QLatin1String("yes") || text == QLatin1String("true") || text.toLongLong() != 0;
    }
    default:
        return value.toDouble() != 0.0;
    }
}

QVariantList UserDefaults::arrayForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::QVariantList)
        return value.toList();
    // A QStringList has a type id of its own, so without this branch a list stored that way would
    // read as empty.
    if (value.typeId() == QMetaType::QStringList) {
        QVariantList list;
        for (const QString& s : value.toStringList())
            list.append(s);
        return list;
    }
    return {};
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    QWriteLocker locker(&m_lock);
    // Merges key by key: a later registration replaces earlier defaults of the same name and keeps
    // the rest. No change is announced.
    for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it)
        m_defaults.insert(it.key(), it.value());
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    QReadLocker locker(&m_lock);
    return m_values;
}

// True until a save fails. Removing an absent key leaves it as it was.
bool UserDefaults::lastWriteSucceeded() const
{
    QReadLocker locker(&m_lock);
    return m_lastWriteSucceeded;
}
