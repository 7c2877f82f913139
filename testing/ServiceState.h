#pragma once

#include <mutex>

#include <QMap>
#include <QString>
#include <QVariantMap>

// What the local service knows, shared by its routes. Routes take the lock
// while they read or change it.
struct ServiceState
{
    std::mutex mutex;
    // token -> the account's verification answer ("username", "full_name", "has_site", ...)
    QMap<QString, QVariantMap> accountsByToken;

    void addAccount(const QString& token, const QVariantMap& info)
    {
        std::lock_guard guard(mutex);
        accountsByToken.insert(token, info);
    }
};
