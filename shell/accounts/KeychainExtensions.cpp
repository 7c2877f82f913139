/*
 * Remembers when each keychain item was last missed and answers with a null text from that memory
 * until the wait is over. Found passwords are not remembered, so they are read from the store each
 * time. An observer registered on the first read forgets an item's miss when the store reports a
 * change to it.
 */
#include "shell/accounts/KeychainExtensions.h"

#include <mutex>

#include <QDateTime>
#include <QHash>
#include <QPair>

#include "platform/Clock.h"
#include "platform/KeychainStore.h"

namespace {

constexpr qint64 kBackOffMs = 30000;

using Item = QPair<QString, QString>;

std::mutex g_mutex;
// The last miss of each item (service, account).
QHash<Item, QDateTime> g_lastMiss;

void watchWrites()
{
    static std::once_flag once;
    std::call_once(once, [] {
        KeychainStore::addChangeObserver([](const QString& service, const QString& account) {
            std::lock_guard guard(g_mutex);
            g_lastMiss.remove({service, account});
        });
    });
}

} // namespace

QString qb_passwordForService(const QString& service, const QString& account)
{
    watchWrites();
    const QDateTime now = Clock::current().now();
    const Item item{service, account};
    {
        std::lock_guard guard(g_mutex);
        const auto miss = g_lastMiss.constFind(item);
        // A miss at 0 s still answers at 29.999 s and asks the store again at 30 s. Answers given
        // meanwhile do not extend the wait, as the stored time stays.
        if (miss != g_lastMiss.constEnd() && miss->msecsTo(now) < kBackOffMs)
            return QString();
    }
    const KeychainStore::Result result = KeychainStore::read(service, account);
    if (!result.found()) {
        std::lock_guard guard(g_mutex);
        g_lastMiss.insert(item, now);
        return QString();
    }
    return result.value;
}

void qb_resetPasswordBackOff()
{
    std::lock_guard guard(g_mutex);
    g_lastMiss.clear();
}
