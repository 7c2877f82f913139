/*
 * Gives weblog tests a common starting state: two accounts in the settings, a running weblog
 * server, and no stored password for its user. The server must start first, because its port
 * becomes part of the username, and that username is then the keychain account to clear.
 */
#pragma once

#include <memory>

#include "platform/HttpClient.h"
#include "platform/KeychainStore.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/service/SecretTransport.h"
#include "testing/LocalWeblog.h"
#include "tests/support/QuillbyTest.h"

// Two signed-in accounts, "ann" (current) and "bob", and a local XML-RPC weblog.
class LocalWeblogTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        SecretTransport::reset();
        weblog = std::make_unique<LocalWeblog>();
        ASSERT_TRUE(weblog->start());
        // Test processes share one keyring: a weblog user of this test's own.
        weblog->setAccount(QStringLiteral("author-%1").arg(weblog->server().port()),
                           QStringLiteral("correct horse"));
        KRSettings::addAccount(ann);
        KRSettings::addAccount(bob);
        UserDefaults::standard().setObject(QStringLiteral("ann"), SettingsKeys::CurrentUsername);
        KeychainStore::remove(KeychainServices::ExternalBlog, weblog->username());
    }
    void TearDown() override
    {
        // The username is read from the weblog, so this has to come before the weblog is
        // destroyed.
        KeychainStore::remove(KeychainServices::ExternalBlog, weblog->username());
        // Shared connections are dropped while the server still exists, so none to its port is
        // left for a later test.
        HttpClient::clearSharedConnectionCache();
        QuillbyTest::TearDown();
        weblog.reset();
    }

    const KRAccount ann{QStringLiteral("ann")};
    const KRAccount bob{QStringLiteral("bob")};
    std::unique_ptr<LocalWeblog> weblog;
};
