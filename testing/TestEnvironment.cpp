/*
 * Redirects the process's environment variables and platform services to test-owned ones, and puts
 * them back on destruction. The constructor makes the folders and sets the variables before it
 * opens the settings store, and the destructor restores the variables before reopening it. Local
 * servers start only when asked for, and signIn() may be what starts the first. Since all this
 * state is process-wide, two environments must not overlap.
 */
#include "testing/TestEnvironment.h"

#include <QDir>
#include <QUuid>

#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/KeychainStore.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ServiceURLs.h"

TestEnvironment::TestEnvironment()
{
    const QString base = m_root.path();
    for (const char* folder : {"home", "home/.config", "home/.local/share", "home/.cache", "tmp"})
        QDir().mkpath(base + QLatin1Char('/') + QLatin1String(folder));
    setEnv("HOME", home());
    setEnv("XDG_CONFIG_HOME", configFolder());
    setEnv("XDG_DATA_HOME", dataFolder());
    setEnv("XDG_CACHE_HOME", home() + QStringLiteral("/.cache"));
    setEnv("TMPDIR", tempFolder());
    // The path is worked out after the variables are set, so it is found under the test's
    // environment.
    UserDefaults::resetStandard(UserDefaults::defaultPath());
    // A random scope for each environment keeps its tokens apart from those of other runs.
    KeychainStore::setScopeForTesting(QUuid::createUuid().toString(QUuid::WithoutBraces));
    // The installed pointers lead to members of this object, so they hold only while it lives.
    Clock::install(&m_clock);
    Alerts::install(&m_alerts);
    UrlOpener::install(&m_opener);
    AudioInput::install(&m_audio);
}

TestEnvironment::~TestEnvironment()
{
    ServiceURLs::overrideBaseURL(QString());
    ServiceURLs::overrideCDNBaseURL(QString());
    // Kept-alive connections would hold each server's stop() for its keep-alive time.
    HttpClient::clearSharedConnectionCache();
    m_service.reset();
    m_otherHost.reset();
    // Uninstalled here because the members are destroyed right after this body, which would leave
    // the pointers dangling.
    AudioInput::install(nullptr);
    UrlOpener::install(nullptr);
    Alerts::install(nullptr);
    Clock::install(nullptr);
    // Tokens go while the test's scope is still set; after the reset below, the removal would look
    // in another scope.
    for (const QString& username : std::as_const(m_signedIn))
        KeychainStore::remove(KeychainServices::Service, username);
    KeychainStore::setScopeForTesting(QString());
    for (auto it = m_hadEnv.constBegin(); it != m_hadEnv.constEnd(); ++it) {
        // A variable that was not set before is unset again, as an empty value is not the same as
        // none.
        if (it.value())
            qputenv(it.key().constData(), m_savedEnv.value(it.key()));
        else
            qunsetenv(it.key().constData());
    }
    UserDefaults::resetStandard(UserDefaults::defaultPath());
}

QString TestEnvironment::home() const
{
    return m_root.path() + QStringLiteral("/home");
}

QString TestEnvironment::dataFolder() const
{
    return home() + QStringLiteral("/.local/share");
}

QString TestEnvironment::configFolder() const
{
    return home() + QStringLiteral("/.config");
}

QString TestEnvironment::tempFolder() const
{
    return m_root.path() + QStringLiteral("/tmp");
}

LocalService& TestEnvironment::service()
{
    if (!m_service) {
        m_service = std::make_unique<LocalService>();
        m_service->start();
        // Only this server becomes the service's address; otherHost() leaves the address alone.
        ServiceURLs::overrideBaseURL(m_service->baseUrl());
    }
    return *m_service;
}

LocalService& TestEnvironment::otherHost()
{
    if (!m_otherHost) {
        m_otherHost = std::make_unique<LocalService>(QStringLiteral("127.0.0.2"));
        m_otherHost->start();
    }
    return *m_otherHost;
}

void TestEnvironment::reopenSettings()
{
    UserDefaults::resetStandard(UserDefaults::defaultPath());
}

KRAccount TestEnvironment::signIn(const QString& username, const QString& token, AtService atService)
{
    const KRAccount account(username);
    KRSettings::addAccount(account);
    KRSettings::setString(username, SettingsKeys::AccountUsername, account);
    QString error;
    // Ends the process on failure, so that no test goes on with an account lacking its token.
    if (!KeychainStore::write(KeychainServices::Service, username, token, &error))
        qFatal("Cannot keep the test account's token: %s", qPrintable(error));
    m_signedIn.append(username);
    // The call to service() starts the server if need be, so Unknown neither starts nor changes
    // it.
    if (atService == AtService::Known)
        service().state().addAccount(token, {{QStringLiteral("username"), username}});
    return account;
}

void TestEnvironment::setEnv(const char* name, const QString& value)
{
    const QByteArray key(name);
    // Only the first call for a name saves its value; a second would overwrite the original with
    // the test's own.
    if (!m_hadEnv.contains(key)) {
        m_hadEnv.insert(key, qEnvironmentVariableIsSet(name));
        m_savedEnv.insert(key, qgetenv(name));
    }
    qputenv(name, value.toLocal8Bit());
}
