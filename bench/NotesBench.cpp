// Notes sync seals, opens and caches every note of a notebook: 10,000 notes of
// 1 KiB must seal and open in under 40 ms, and be cached in pages of 100 in
// under 100 ms. End to end, the Notes pane must bring 10,000 notes from the
// local service into its list and its cache in under 1.5 s, and opening Notes
// with 10,000 cached notes must never stall the interface over 50 ms. A note of
// 200,000 characters without a break shows in under 50 ms and takes a
// keystroke in under 16 ms.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QList>
#include <QVBoxLayout>

#include "notes/QBNote.h"
#include "notes/QBNotesController.h"
#include "notes/QBNotesDatabase.h"
#include "notes/QBNotesKeychain.h"
#include "notes/QBNotesTextView.h"
#include "platform/KeychainStore.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/seams/KRCommands.h"
#include "testing/LocalNotes.h"
#include "testing/NoteCipher.h"
#include "testing/StallWatchdog.h"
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

// The service's account "bench", signed in here with its token in the keyring;
// false (the benchmark skipped) without a Secret Service.
bool signInBenchAccount(TestEnvironment& env, benchmark::State& state, const QString& username)
{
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
    return true;
}

// A signed-in account whose notebook holds 10,000 notes of about 300 characters.
bool setUpService(TestEnvironment& env, benchmark::State& state)
{
    const QString username = QStringLiteral("bench");
    if (!signInBenchAccount(env, state, username))
        return false;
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

namespace {

// A window holding the Notes pane, shown offscreen as the main window shows it.
struct ShownPane
{
    explicit ShownPane(const QBNotesController::Services& services)
    {
        window.resize(1000, 700);
        auto* layout = new QVBoxLayout(&window);
        pane = new QBNotesController(services);
        layout->addWidget(pane);
        window.show();
    }
    bool waitForFetch() const
    {
        QDeadlineTimer deadline(120000);
        while (pane->isFetchingNotes() || pane->isPagingNotesInBackground()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return true;
    }
    QWidget window;
    QBNotesController* pane = nullptr;
};

} // namespace

// Opening Notes with 10,000 notes in the cache: the first visit makes the pane
// and reads the cache, then the service's pages; a later visit with a refresh
// reads them again. The interface thread must never stall over 50 ms.
static void BM_Stall_OpenNotes(benchmark::State& state)
{
    TestEnvironment env;
    if (!setUpService(env, state))
        return;
    QBNotesController::Services services;
    services.keychain = std::make_shared<KeyInMemory>();
    {
        // The cache filled by an earlier visit.
        ShownPane warm(services);
        if (!warm.waitForFetch()) {
            state.SkipWithError("the notes did not arrive");
            return;
        }
    }
    double longest = 0;
    StallWatchdog watchdog;
    for (auto _ : state) {
        watchdog.start();
        ShownPane shown(services);
        if (!shown.waitForFetch() || shown.pane->allNotes().size() != kNotes) {
            state.SkipWithError("the list does not hold every note");
            break;
        }
        // Shown again with a refresh, as the sidebar does on the next visit.
        KRCommands::send(shown.pane, KRCommands::Pane::deselectAll);
        KRCommands::send(shown.pane, KRCommands::Pane::fetchNotes);
        if (!shown.waitForFetch()) {
            state.SkipWithError("the refetch did not end");
            break;
        }
        watchdog.stop();
        longest = std::max(longest, watchdog.longestStallMs());
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longest;
    KeychainStore::remove(KeychainServices::Service, QStringLiteral("bench"));
}
BENCHMARK(BM_Stall_OpenNotes)->Unit(benchmark::kMillisecond)->Iterations(3);

namespace {

// The pane showing a note of one run of `length` characters without a place to
// break a line (a pasted blob), as the service holds it.
bool setUpLongNote(TestEnvironment& env, benchmark::State& state, qsizetype length)
{
    const QString username = QStringLiteral("bench");
    if (!signInBenchAccount(env, state, username))
        return false;
    const qint64 notebook = LocalNotes::addNotebook(env.service().state(), username, QStringLiteral("Notes"));
    LocalNotes::Note note;
    note.notebookID = notebook;
    note.isEncrypted = true;
    note.contentText = *NoteCipher::seal(QString(length, QLatin1Char('x')), kKey);
    LocalNotes::addNote(env.service().state(), note);
    return true;
}

} // namespace

// Showing a note of 200,000 characters without a break: laid out and painted
// in under 50 ms.
static void BM_ShowNoteWithLongUnbrokenRun(benchmark::State& state)
{
    TestEnvironment env;
    if (!setUpLongNote(env, state, 200000))
        return;
    QBNotesController::Services services;
    services.keychain = std::make_shared<KeyInMemory>();
    ShownPane shown(services);
    if (!shown.waitForFetch() || shown.pane->currentNotes().size() != 1) {
        state.SkipWithError("the note did not arrive");
        return;
    }
    QBNotesTextView* view = shown.pane->detailTextView();
    for (auto _ : state) {
        shown.pane->selectRow(0);
        view->repaint();
        state.PauseTiming();
        if (view->toPlainText().size() != 200000)
            state.SkipWithError("the note is not shown");
        shown.pane->selectRow(-1);
        view->repaint();
        state.ResumeTiming();
    }
    KeychainStore::remove(KeychainServices::Service, QStringLiteral("bench"));
}
BENCHMARK(BM_ShowNoteWithLongUnbrokenRun)->Unit(benchmark::kMillisecond);

// One keystroke at the end of that note: the edit taken (into the outbox) and
// the view painted again in under 16 ms.
static void BM_TypeInNoteWithLongUnbrokenRun(benchmark::State& state)
{
    TestEnvironment env;
    if (!setUpLongNote(env, state, 200000))
        return;
    QBNotesController::Services services;
    services.keychain = std::make_shared<KeyInMemory>();
    ShownPane shown(services);
    if (!shown.waitForFetch() || shown.pane->currentNotes().size() != 1) {
        state.SkipWithError("the note did not arrive");
        return;
    }
    shown.pane->selectRow(0);
    QBNotesTextView* view = shown.pane->detailTextView();
    view->setFocus();
    view->moveCursor(QTextCursor::End);
    view->repaint();
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(view, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(view, &release);
        view->repaint();
        // What the keystroke left for the event loop: the list's row, the outbox.
        QCoreApplication::processEvents();
    }
    if (!shown.pane->hasUnsentNotes())
        state.SkipWithError("the keystrokes were not taken as an edit");
    KeychainStore::remove(KeychainServices::Service, QStringLiteral("bench"));
}
BENCHMARK(BM_TypeInNoteWithLongUnbrokenRun)->Unit(benchmark::kMillisecond);

