/*
 * Decides whether a secret may go to an address and remembers the hosts the user agreed to.
 * confirm() answers at once for an address that needs no question or a host already in the set,
 * and otherwise leaves the answer to the alert's callback. The set lives in memory only, so each
 * run starts with none.
 */
#include "shell/service/SecretTransport.h"

#include <mutex>

#include <QSet>
#include <QUrl>

#include "platform/Alerts.h"
#include "shell/helpers/ServiceURLs.h"

namespace {

std::mutex g_mutex;
QSet<QString> g_confirmedHosts;

QString hostKey(const QString& url)
{
    const QUrl parsed(url);
    return parsed.host().toLower() + QLatin1Char(':') + QString::number(parsed.port(80));
}

} // namespace

namespace SecretTransport {

bool needsConfirmation(const QString& url)
{
    return QUrl(url).scheme().toLower() == QLatin1String("http") && !ServiceURLs::isAcceptableBase(url);
}

void confirm(const QString& url, QWidget* window, std::function<void(bool allowed)> completion)
{
    if (!needsConfirmation(url)) {
        completion(true);
        return;
    }
    const QString key = hostKey(url);
    {
        std::lock_guard guard(g_mutex);
        if (g_confirmedHosts.contains(key)) {
            completion(true);
            return;
        }
    }
    const QString host = QUrl(url).host();
    Alerts::showTwoButton(
        QStringLiteral("Send Sign-In Details Without Encryption?"),
        QStringLiteral("%1 does not use a secure connection (https). Your password or token would travel "
                       "unencrypted and could be read by others on the network.")
            .arg(host),
        QStringLiteral("Send Anyway"), QStringLiteral("Cancel"),
        [key, completion = std::move(completion)](int response) {
            const bool allowed = response == Alerts::kFirstButton;
            // Only a yes is remembered; after a refusal the next attempt asks again.
            if (allowed) {
                std::lock_guard guard(g_mutex);
                g_confirmedHosts.insert(key);
            }
            completion(allowed);
        },
        window);
}

void reset()
{
    std::lock_guard guard(g_mutex);
    g_confirmedHosts.clear();
}

} // namespace SecretTransport
