#pragma once

#include <QVariantMap>

#include "notes/QBNote.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/SettingsKeys.h"
#include "testing/LocalNotes.h"
#include "testing/NoteCipher.h"
#include "tests/support/QuillbyTest.h"

// A test against the local service with an account signed in and a notes key.
class NotesServiceTest : public QuillbyTest
{
protected:
    static inline const QString kDigits =
        QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f00123456789abcdeffedcba9876543210");
    static inline const QString kOtherDigits =
        QStringLiteral("ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100");

    void SetUp() override
    {
        QuillbyTest::SetUp();
        const QString test = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_user = QStringLiteral("ann_") + test;
        m_token = QStringLiteral("ann-token-") + test;
        signIn(m_user, m_token);
    }
    LocalService& service() { return env().service(); }
    ServiceState& state() { return env().service().state(); }

    // The first account signed in is the current one.
    void signIn(const QString& username, const QString& token) { env().signIn(username, token); }

    // A note stored on the service (sealed with kDigits when encrypted), as the
    // program holds it.
    QBNote storeNote(qint64 notebookID, const QString& text, bool encrypted)
    {
        LocalNotes::Note stored;
        stored.notebookID = notebookID;
        stored.contentText = encrypted ? NoteCipher::seal(text, kDigits).value() : text;
        stored.isEncrypted = encrypted;
        QBNote note;
        note.noteID = LocalNotes::addNote(state(), stored);
        note.notebookID = notebookID;
        note.text = text;
        note.isEncrypted = encrypted;
        return note;
    }
    QList<RecordedRequest> noteSends() { return service().requests(QStringLiteral("POST"), QStringLiteral("/notes")); }
    static QString formValue(const RecordedRequest& request, const char* name)
    {
        return request.formValue(QString::fromLatin1(name));
    }
    static bool hasField(const RecordedRequest& request, const char* name)
    {
        for (const auto& field : request.formFields()) {
            if (field.first == QLatin1String(name))
                return true;
        }
        return false;
    }
    // The text a send carries, opened with the key when it is cipher text.
    static QString sentText(const RecordedRequest& request, const QString& digits = kDigits)
    {
        const QString text = request.formValue(QStringLiteral("text"));
        if (request.formValue(QStringLiteral("is_encrypted")) != QLatin1String("1"))
            return text;
        return NoteCipher::open(text, digits).value_or(QStringLiteral("<does not open>"));
    }

    QString m_user;
    QString m_token;
};
