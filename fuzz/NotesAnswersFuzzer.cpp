// The notes service's answers, read as the Notes pane reads them: the first
// byte chooses the notebooks answer, a page of notes (decrypted with a fixed
// key) or an outbox file; the rest is the body.

#include "fuzz/FuzzSupport.h"
#include "notes/QBNotebook.h"
#include "notes/QBNotesFetch.h"
#include "notes/QBNotesOutboxFile.h"
#include "platform/HttpClient.h"

namespace {

const QString kKey = QStringLiteral("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray body = FuzzSupport::bytes(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        const QVariant parsed = HttpClient::parseBody(body, QStringLiteral("application/json"));
        if (const auto notebooks = QBNotebook::notebooksFromAnswer(parsed)) {
            std::optional<QBNotebook> current;
            QBNotebook::chooseCurrentNotebook(*notebooks, QVariant(qint64(2)), &current);
            if (!notebooks->isEmpty() && !current)
                FuzzSupport::fail("a list of notebooks without a current one");
        }
        break;
    }
    case 1: {
        const QVariant parsed = HttpClient::parseBody(body, QStringLiteral("application/json"));
        qsizetype items = 0;
        const auto notes = QBNotesFetch::notesFromAnswer(parsed, 7, kKey, &items);
        if (!notes)
            break;
        if (notes->size() > items)
            FuzzSupport::fail("more notes than items");
        for (const QBNote& note : *notes) {
            if (note.notebookID != 7)
                FuzzSupport::fail("a note outside the notebook it was read for");
            // A note that did not open keeps what the service sent, and is
            // never taken for the user's text.
            if (note.isUndecryptable && !note.isEncrypted)
                FuzzSupport::fail("a plain note marked as not opening");
        }
        break;
    }
    default: {
        QList<QBNotesOutboxFile::Entry> entries;
        const auto status = QBNotesOutboxFile::decode(body, QStringLiteral("fuzz"), kKey, &entries);
        if (status != QBNotesOutboxFile::LoadStatus::Loaded && !entries.isEmpty())
            FuzzSupport::fail("entries from a file that did not load");
        if (entries.size() > QBNotesOutboxFile::kMaximumNotes)
            FuzzSupport::fail("more notes than a file may hold");
        break;
    }
    }
    return 0;
}
