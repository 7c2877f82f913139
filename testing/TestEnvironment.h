#pragma once

#include <memory>

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "shell/accounts/KRAccount.h"

#include "testing/FakeAudioInput.h"
#include "testing/LocalService.h"
#include "testing/ManualClock.h"
#include "testing/RecordingAlerts.h"
#include "testing/RecordingUrlOpener.h"

// Everything a test needs to leave the user's files alone: a fresh HOME with its
// own XDG and temporary folders, a fresh settings store, a clock moved by hand,
// recorded alerts and browser, and (on request) the local service as the service.
// The previous state comes back when it is destroyed.
class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();

    QString root() const { return m_root.path(); }
    QString home() const;
    QString dataFolder() const;   // XDG_DATA_HOME
    QString configFolder() const; // XDG_CONFIG_HOME
    QString tempFolder() const;   // TMPDIR

    ManualClock& clock() { return m_clock; }
    RecordingAlerts& alerts() { return m_alerts; }
    RecordingUrlOpener& opener() { return m_opener; }
    // The microphones: one that hears what the test feeds it.
    FakeAudioInput& audio() { return m_audio; }

    // Starts the local service on first use and points the service address at it.
    LocalService& service();
    // A second server on 127.0.0.2, standing for a host other than the service's.
    LocalService& otherHost();

    // Reopens the settings store from its file, as a new launch would.
    void reopenSettings();

    // Whether signIn() also tells the local service the account's token.
    enum class AtService { Known, Unknown };
    // An account as a sign-in in an earlier run left it: listed (current when it
    // is the first), its "AccountUsername" set and its token in the Secret
    // Service, removed again with the environment. Known: the local service
    // (started if need be) verifies `token` as `username`.
    KRAccount signIn(const QString& username, const QString& token, AtService atService = AtService::Known);

private:
    void setEnv(const char* name, const QString& value);

    QTemporaryDir m_root;
    QMap<QByteArray, QByteArray> m_savedEnv;
    QMap<QByteArray, bool> m_hadEnv;
    ManualClock m_clock;
    RecordingAlerts m_alerts;
    RecordingUrlOpener m_opener;
    FakeAudioInput m_audio;
    std::unique_ptr<LocalService> m_service;
    std::unique_ptr<LocalService> m_otherHost;
    QStringList m_signedIn;
};
