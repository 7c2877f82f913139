#include "platform/KeychainStore.h"

#include <map>
#include <mutex>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcKeychain, "quillby.keychain")

namespace {

// libsecret's synchronous calls each run their own loop; one at a time keeps
// a burst of reads from many threads from opening many D-Bus conversations.
std::mutex g_secretMutex;

// Items are told apart by service and account under the program's schema name.
// Tests give each case a schema name of its own so that cases running at the same
// time never see each other's items.
std::mutex g_schemaMutex;
QByteArray g_schemaName = QByteArrayLiteral("app.quillby.Password");

// Called only while g_secretMutex is held: the name stays put until the call is done.
SecretSchema passwordSchema()
{
    static QByteArray name;
    {
        std::lock_guard guard(g_schemaMutex);
        name = g_schemaName;
    }
    SecretSchema schema = {
        name.constData(),
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return schema;
}


std::mutex g_observerMutex;
std::map<int, KeychainStore::ChangeObserver> g_observers;
int g_nextObserverId = 1;

QString takeError(GError* error)
{
    QString text = error && error->message ? QString::fromUtf8(error->message) : QString();
    if (error)
        g_error_free(error);
    if (text.isEmpty())
        text = QStringLiteral("unknown error");
    return KeychainStore::unavailableMessage() + QStringLiteral(" (") + text + QLatin1Char(')');
}

void notifyChanged(const QString& service, const QString& account)
{
    std::map<int, KeychainStore::ChangeObserver> observers;
    {
        std::lock_guard guard(g_observerMutex);
        observers = g_observers;
    }
    for (const auto& entry : observers)
        entry.second(service, account);
}

// Reports a write or removal: the failure with its reason, or the change to observers.
bool finishChange(const char* what, GError* error, bool done, const QString& service, const QString& account,
                  QString* errorText)
{
    if (error || !done) {
        const QString text = takeError(error);
        qCWarning(lcKeychain) << what << service << "failed:" << text;
        if (errorText)
            *errorText = text;
        return false;
    }
    if (errorText)
        errorText->clear();
    notifyChanged(service, account);
    return true;
}

} // namespace

QString KeychainStore::unavailableMessage()
{
    return QStringLiteral("Secure storage is not available. Make sure a Secret Service such as GNOME Keyring "
                          "or KWallet is running and unlocked.");
}

KeychainStore::Result KeychainStore::read(const QString& service, const QString& account)
{
    Result result;
    GError* error = nullptr;
    gchar* secret = nullptr;
    {
        std::lock_guard guard(g_secretMutex);
        const SecretSchema schema = passwordSchema();
        secret = secret_password_lookup_sync(&schema, nullptr, &error, "service",
                                             service.toUtf8().constData(), "account",
                                             account.toUtf8().constData(), nullptr);
    }
    if (error) {
        result.status = Status::Failed;
        result.error = takeError(error);
        qCWarning(lcKeychain) << "Reading" << service << "failed:" << result.error;
        if (secret)
            secret_password_free(secret);
        return result;
    }
    if (!secret) {
        result.status = Status::NotFound;
        return result;
    }
    result.status = Status::Found;
    result.value = QString::fromUtf8(secret);
    secret_password_free(secret);
    return result;
}

bool KeychainStore::write(const QString& service, const QString& account, const QString& secret, QString* errorText)
{
    GError* error = nullptr;
    const QByteArray label = QStringLiteral("Quillby: %1 (%2)").arg(service, account).toUtf8();
    gboolean stored = FALSE;
    {
        std::lock_guard guard(g_secretMutex);
        const SecretSchema schema = passwordSchema();
        stored = secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, label.constData(),
                                            secret.toUtf8().constData(), nullptr, &error, "service",
                                            service.toUtf8().constData(), "account",
                                            account.toUtf8().constData(), nullptr);
    }
    return finishChange("Storing", error, stored, service, account, errorText);
}

bool KeychainStore::remove(const QString& service, const QString& account, QString* errorText)
{
    GError* error = nullptr;
    {
        std::lock_guard guard(g_secretMutex);
        const SecretSchema schema = passwordSchema();
        secret_password_clear_sync(&schema, nullptr, &error, "service", service.toUtf8().constData(),
                                   "account", account.toUtf8().constData(), nullptr);
    }
    return finishChange("Removing", error, true, service, account, errorText);
}

int KeychainStore::addChangeObserver(ChangeObserver observer)
{
    std::lock_guard guard(g_observerMutex);
    const int id = g_nextObserverId++;
    g_observers.emplace(id, std::move(observer));
    return id;
}

void KeychainStore::removeChangeObserver(int id)
{
    std::lock_guard guard(g_observerMutex);
    g_observers.erase(id);
}

void KeychainStore::setScopeForTesting(const QString& scope)
{
    {
        std::lock_guard guard(g_schemaMutex);
        g_schemaName = QByteArrayLiteral("app.quillby.Password");
        if (!scope.isEmpty())
            g_schemaName += '.' + scope.toUtf8();
    }
    // Every item may differ in the other scope.
    notifyChanged(QString(), QString());
}
