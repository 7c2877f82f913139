// Notes sync seals, opens and caches every note of a notebook: 10,000 notes of
// 1 KiB must seal and open in under 40 ms, and be cached in pages of 100 in
// under 100 ms. End to end, the Notes pane must bring 10,000 notes from the
// local service into its list and its cache in under 1.5 s.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QList>

#include "notes/QBNote.h"
#include "notes/QBNotesController.h"
#include "notes/QBNotesDatabase.h"
#include "notes/QBNotesKeychain.h"
#include "platform/KeychainStore.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "testing/LocalNotes.h"
#include "testing/NoteCipher.h"
#include "testing/TestEnvironment.h"

namespace {

constexpr int kNotes = 10000;
constexpr int kPage = 100;
const QString kKey = QStringLiteral("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

QList<QBNote> makeNotes()
{
    QList<QBNote> notes;
    notes.reserve(kNotes);
    const QString text = QString(1024, QLatin1Char('n'));
    for (int i = 0; i < kNotes; ++i) {
        QBNote note;
        note.noteID = i + 1;
        note.notebookID = 1;
        note.text = text;
        note.isEncrypted = true;
        note.createdAt = QDateTime::fromSecsSinceEpoch(1700000000 + i, Qt::UTC);
        note.updatedAt = note.createdAt;
        notes << note;
    }
    return notes;
}

} // namespace

static void BM_SealAndOpen10000Notes(benchmark::State& state)
{
    const QString text = QString(1024, QLatin1Char('n'));
    for (auto _ : state) {
        for (int i = 0; i < kNotes; ++i) {
            const std::optional<QString> sealed = QBNote::encryptText(text, kKey);
            benchmark::DoNotOptimize(QBNote::decryptText(*sealed, kKey));
        }
    }
}
BENCHMARK(BM_SealAndOpen10000Notes)->Unit(benchmark::kMillisecond);

static void BM_Cache10000NotesInPagesOf100(benchmark::State& state)
{
    TestEnvironment env;
    const QList<QBNote> notes = makeNotes();
    for (auto _ : state) {
        for (int first = 0; first < kNotes; first += kPage) {
            QBNotesDatabase db;
            benchmark::DoNotOptimize(db.saveNotes(notes.mid(first, kPage)));
        }
    }
}
BENCHMARK(BM_Cache10000NotesInPagesOf100)->Unit(benchmark::kMillisecond);

namespace {

// The notes key, from memory rather than the desktop's keychain.
class KeyInMemory : public QBNotesKeychain
{
public:
    KeychainStore::Result read() override
    {
        KeychainStore::Result result;
        result.status = KeychainStore::Status::Found;
        result.value = QStringLiteral("qkey") + kKey;
        return result;
    }
    bool write(const QString&, QString*) override { return true; }
};

// A signed-in account whose notebook holds 10,000 notes of about 300 characters.
bool setUpService(TestEnvironment& env, benchmark::State& state)
{
    const QString username = QStringLiteral("bench");
    const QString token = QStringLiteral("bench-token");
    env.service().state().addAccount(token, {{QStringLiteral("username"), username}});
    const KRAccount account(username);
    KRSettings::addAccount(account);
    KRSettings::setString(username, SettingsKeys::AccountUsername, account);
    UserDefaults::standard().setObject(username, SettingsKeys::CurrentUsername);
    if (!KeychainStore::write(KeychainServices::Service, username, token)) {
        state.SkipWithError("The account's token needs a Secret Service: run under dbus-run-session with "
                            "an unlocked gnome-keyring, as scripts/test.sh does.");
        return false;
    }
    const qint64 notebook = LocalNotes::addNotebook(env.service().state(), username, QStringLiteral("Notes"));
    const QString text = QString(300, QLatin1Char('w'));
    const QString sealed = *NoteCipher::seal(text, kKey);
    for (int i = 0; i < kNotes; ++i) {
        LocalNotes::Note note;
        note.notebookID = notebook;
        note.isEncrypted = true;
        // Each note its own cipher text, as the service keeps them.
        note.contentText = i == 0 ? sealed : *NoteCipher::seal(text, kKey);
        LocalNotes::addNote(env.service().state(), note);
    }
    return true;
}

void syncNotes(benchmark::State& state, bool warmCache)
{
    TestEnvironment env;
    if (!setUpService(env, state))
        return;
    QBNotesController::Services services;
    services.keychain = std::make_shared<KeyInMemory>();
    if (warmCache) {
        auto pane = std::make_unique<QBNotesController>(services);
        while (pane->isFetchingNotes() || pane->isPagingNotesInBackground())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    for (auto _ : state) {
        if (!warmCache) {
            state.PauseTiming();
            QBNotesDatabase::deleteDatabase();
            state.ResumeTiming();
        }
        auto pane = std::make_unique<QBNotesController>(services);
        while (pane->isFetchingNotes() || pane->isPagingNotesInBackground())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (pane->allNotes().size() != kNotes || pane->currentNotes().size() != kNotes) {
            state.SkipWithError("the list does not hold every note");
            break;
        }
        state.PauseTiming();
        pane.reset();
        state.ResumeTiming();
    }
    KeychainStore::remove(KeychainServices::Service, QStringLiteral("bench"));
}

} // namespace

// From an empty cache: every page read, decrypted, cached and merged.
static void BM_Sync10000NotesIntoListAndCache(benchmark::State& state)
{
    syncNotes(state, false);
}
BENCHMARK(BM_Sync10000NotesIntoListAndCache)->Unit(benchmark::kMillisecond)->Iterations(3);

// The next visit: the cached notes show first, then the same pages again.
static void BM_Refetch10000CachedNotes(benchmark::State& state)
{
    syncNotes(state, true);
}
BENCHMARK(BM_Refetch10000CachedNotes)->Unit(benchmark::kMillisecond)->Iterations(3);
