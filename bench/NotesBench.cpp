// Notes sync seals, opens and caches every note of a notebook: 10,000 notes of
// 1 KiB must seal and open in under 40 ms, and be cached in pages of 100 in
// under 100 ms.

#include <benchmark/benchmark.h>

#include <QList>

#include "notes/QBNote.h"
#include "notes/QBNotesDatabase.h"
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
