#pragma once

#include <functional>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QUuid>

#include "platform/KeychainStore.h"
#include "shell/accounts/SettingsKeys.h"
#include "tests/support/QuillbyTest.h"

// The built program's twin, started from outside with an account of this run's
// own at the local service; whatever it kept in the keyring goes with the test.
class ProgramTest : public QuillbyTest
{
protected:
    // An account named `prefix` and a unique part: the keyring is shared by
    // tests running at once.
    void addAccount(const QString& prefix)
    {
        const QString unique = QUuid::createUuid().toString(QUuid::Id128).left(12);
        m_username = prefix + unique;
        m_token = QStringLiteral("tok-") + unique;
        env().service().state().addAccount(m_token, {{QStringLiteral("username"), m_username}});
    }

    void TearDown() override
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(10000);
        }
        // The program wrote its token where the program's items live, not in this test's scope.
        KeychainStore::setScopeForTesting(QString());
        KeychainStore::remove(KeychainServices::Service, m_username);
        removeProgramItems();
        KeychainStore::setScopeForTesting(QUuid::createUuid().toString(QUuid::WithoutBraces));
        QuillbyTest::TearDown();
    }

    // Further items of the program's own to remove, in its keychain scope.
    virtual void removeProgramItems() {}

    // Starts the twin offscreen against the local service with its own runtime
    // folder; `adjust` adds or overrides what a test needs.
    void startProgram(const QStringList& arguments, const std::function<void(QProcessEnvironment&)>& adjust)
    {
        const QString runtime = env().root() + QStringLiteral("/runtime");
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QUILLBY_SERVICE_URL"), env().service().baseUrl());
        if (adjust)
            adjust(environment);
        m_program.setProcessEnvironment(environment);
        m_program.start(QStringLiteral(QUILLBY_SCRIPTED_EXECUTABLE), arguments);
        ASSERT_TRUE(m_program.waitForStarted(20000));
    }

    QString m_username;
    QString m_token;
    QProcess m_program;
};
