// An edit typed into a note in the built program, which is then killed before
// the service has the edit: the next start sends it, and nothing of its text
// was ever written to the disk in the clear.

#include <csignal>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include "platform/AppFolders.h"
#include "platform/KeychainStore.h"
#include "shell/accounts/KRNotesKeychain.h"
#include "shell/accounts/SettingsKeys.h"
#include "testing/LocalNotes.h"
#include "testing/NoteCipher.h"
#include "tests/program/ProgramTest.h"

namespace {

const QString kDigits = QStringLiteral("5d41402abc4b2a76b9719d911017c5925d41402abc4b2a76b9719d911017c592");

} // namespace

class NotesOutboxProgramTest : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        addAccount(QStringLiteral("notes_"));
        ServiceState& state = env().service().state();
        m_notebook = LocalNotes::addNotebook(state, m_username, QStringLiteral("Notes"));
        LocalNotes::Note note;
        note.notebookID = m_notebook;
        note.isEncrypted = true;
        note.contentText = *NoteCipher::seal(QStringLiteral("Groceries"), kDigits);
        m_noteID = LocalNotes::addNote(state, note);
        // The program's own keychain items, where it looks for the notes key.
        KeychainStore::setScopeForTesting(QString());
        ASSERT_TRUE(KRNotesKeychain::write(QStringLiteral("qkey") + kDigits));
    }

    // The notes key the program was given.
    void removeProgramItems() override { KeychainStore::remove(KeychainServices::Notes, QString()); }

    void start(const QStringList& arguments, const QString& typed = QString())
    {
        startProgram(arguments, [&](QProcessEnvironment& environment) {
            environment.insert(QStringLiteral("QUILLBY_TEST_ALERT_ANSWERS"), QStringLiteral("1000"));
            if (typed.isEmpty())
                environment.remove(QStringLiteral("QUILLBY_TEST_TYPE_IN_NOTE"));
            else
                environment.insert(QStringLiteral("QUILLBY_TEST_TYPE_IN_NOTE"), typed);
        });
    }

    void stop()
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(10000);
        }
    }

    // The texts of the note that the service received, opened with the key.
    QStringList receivedTexts()
    {
        QStringList texts;
        for (const RecordedRequest& request :
             env().service().requests(QStringLiteral("POST"), QStringLiteral("/notes"))) {
            if (request.formValue(QStringLiteral("id")) == QString::number(m_noteID))
                texts << NoteCipher::open(request.formValue(QStringLiteral("text")), kDigits).value_or(QString());
        }
        return texts;
    }

    // Where the program keeps the notes' cache and the edits that wait.
    static QStringList outboxFiles()
    {
        const QString folder = AppFolders::applicationSupport() + QStringLiteral("/Quillby/Databases");
        QStringList files;
        for (const QString& name : QDir(folder).entryList({QStringLiteral("*.outbox")}, QDir::Files))
            files << folder + QLatin1Char('/') + name;
        return files;
    }

    qint64 m_notebook = 0;
    qint64 m_noteID = 0;
};

TEST_F(NotesOutboxProgramTest, AnEditKilledBeforeItsSendGoesAtTheNextStartAndNeverLiesOnDiskInTheClear)
{
    // The service is down for sends: the edit cannot leave before the kill.
    for (int i = 0; i < 5; ++i)
        env().service().script(QStringLiteral("POST"), QStringLiteral("/notes"), ScriptedAnswer::dropped());
    const QString typed = QStringLiteral(" and marmalade");
    start({QStringLiteral("quillby://signin/") + m_token}, typed);
    QString errors;
    ASSERT_TRUE(waitFor([&] {
        errors += QString::fromUtf8(m_program.readAllStandardError());
        return errors.contains(QStringLiteral("typed: ")) || m_program.state() == QProcess::NotRunning;
    }, 120000)) << errors.toStdString();
    ASSERT_TRUE(errors.contains(QStringLiteral("typed: "))) << errors.toStdString();

    // 100 ms after the last key, as a power cut or an out-of-memory kill would.
    QElapsedTimer since;
    since.start();
    while (since.elapsed() < 100)
        QThread::msleep(5);
    ::kill(pid_t(m_program.processId()), SIGKILL);
    ASSERT_TRUE(m_program.waitForFinished(10000));
    EXPECT_FALSE(receivedTexts().contains(QStringLiteral("Groceries and marmalade")));

    // The edit waited on disk, sealed: none of its words are there to read.
    const QStringList files = outboxFiles();
    ASSERT_EQ(files.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
    QFile file(files.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    for (const char* word : {"marmalade", "Groceries"})
        EXPECT_FALSE(content.contains(word)) << word;
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    // Started again, signed in as before, and left alone: the edit goes out.
    env().service().clearScripts();
    start({});
    ASSERT_TRUE(waitFor([&] { return receivedTexts().contains(QStringLiteral("Groceries and marmalade")); }, 120000))
        << QString::fromUtf8(m_program.readAllStandardError()).toStdString();
    ASSERT_TRUE(waitFor([&] { return outboxFiles().isEmpty(); }, 30000)) << "nothing waits any more";
    EXPECT_EQ(NoteCipher::open(LocalNotes::note(env().service().state(), m_noteID)->contentText, kDigits),
              QStringLiteral("Groceries and marmalade"));
}
