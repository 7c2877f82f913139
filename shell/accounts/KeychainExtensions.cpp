#include "shell/accounts/KeychainExtensions.h"

#include <mutex>

#include <QDateTime>
#include <QPair>
#include <QSet>

#include "platform/Clock.h"
#include "platform/KeychainStore.h"

namespace {

constexpr qint64 kBackOffMs = 30000;

std::mutex g_mutex;
QDateTime g_lastMiss;
// The items that missed since the wait began.
QSet<QPair<QString, QString>> g_missed;

void watchWrites()
{
    static std::once_flag once;
    std::call_once(once, [] {
        KeychainStore::addChangeObserver([](const QString& service, const QString& account) {
            std::lock_guard guard(g_mutex);
            if (g_missed.contains({service, account})) {
                g_lastMiss = QDateTime();
                g_missed.clear();
            }
        });
    });
}

} // namespace

QString qb_passwordForService(const QString& service, const QString& account)
{
    watchWrites();
    const QDateTime now = Clock::current().now();
    {
        std::lock_guard guard(g_mutex);
        if (g_lastMiss.isValid() && g_lastMiss.msecsTo(now) < kBackOffMs) {
            g_missed.insert({service, account});
            return QString();
        }
    }
    const KeychainStore::Result result = KeychainStore::read(service, account);
    if (!result.found()) {
        std::lock_guard guard(g_mutex);
        if (!g_lastMiss.isValid() || g_lastMiss.msecsTo(now) >= kBackOffMs)
            g_missed.clear();
        g_lastMiss = now;
        g_missed.insert({service, account});
        return QString();
    }
    return result.value;
}

void qb_resetPasswordBackOff()
{
    std::lock_guard guard(g_mutex);
    g_lastMiss = QDateTime();
    g_missed.clear();
}
