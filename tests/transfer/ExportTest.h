#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTimeZone>

#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "testing/BlogFixtures.h"
#include "tests/support/QuillbyTest.h"
#include "tests/support/ScriptedSavePanel.h"
#include "transfer/KRExportController.h"

// Exports against the local service: a signed-in account whose blog the test
// fills, files served from 127.0.0.2, the save panel answered from a script and
// the pauses between steps taken on the manual clock.
class ExportTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(username(), token());
        KRSettings::setString(QStringLiteral("127.0.0.2"), SettingsKeys::CurrentDestinationName);
        KRSettings::setString(QStringLiteral("blog-uid"), SettingsKeys::CurrentDestinationUID);
    }

    // Tests run side by side on one keyring: each has an account of its own.
    static QString username()
    {
        return QStringLiteral("export-") +
               QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    static QString token() { return QStringLiteral("token-") + username(); }

    LocalService& files() { return env().otherHost(); }
    QString fileURL(const QString& path) { return files().baseUrl() + path; }

    void addPost(const BlogFixtures::Post& post) { BlogFixtures::addPost(env().service(), post); }
    QString addUpload(const QString& path, const QDateTime& published, const QByteArray& bytes = "bytes")
    {
        const QString url = fileURL(path);
        BlogFixtures::addUpload(env().service(), files(), url, published, bytes);
        return url;
    }

    // Runs the export to its end, moving the clock over every pause.
    bool runToEnd(KRExportController& exporter, int timeoutMs = 60000)
    {
        return waitFor(
            [&] {
                if (!exporter.isRunning())
                    return true;
                if (env().clock().pendingTimers() > 0)
                    env().clock().advance(env().clock().msecsToNextTimer());
                return false;
            },
            timeoutMs);
    }

    // Every file below `folder`, relative to it, sorted.
    static QStringList filesBelow(const QString& folder)
    {
        QStringList found;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(folder).relativeFilePath(it.next());
        found.sort();
        return found;
    }

    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Whether the export's temporary folders are gone (their removal runs in the background).
    bool temporaryFoldersRemoved(const KRExportController& exporter)
    {
        return waitFor([&] { return !QFileInfo::exists(exporter.parentFolder()); }, 10000);
    }

    static QDateTime utc(int year, int month, int day, int hour = 12, int minute = 0, int second = 0)
    {
        return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
    }

    ScriptedSavePanel m_savePanel;
};
