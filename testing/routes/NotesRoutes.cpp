/*
 * Plays the notes part of the local test service: notebooks, notes with earlier versions, shared
 * note pages and transcriptions of recordings. Each handler locks the state for its whole run, and
 * all but the shared page first turn the request's token into a username. Notes are stored per
 * notebook and versions per note, neither with an account, so handlers go through ownsNotebook or
 * findNote before they touch them. POST keeps a notebook's latest change in front, the order in
 * which the listing pages through it.
 */
#include <QRandomGenerator>
#include <QUuid>

#include "testing/LocalNotes.h"
#include "testing/LocalService.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

namespace {

const QString kExtension = QStringLiteral("_quillby");
// What a transcription task keeps for itself.
const QString kPollsLeft = QStringLiteral("_polls_left");
const QString kTranscript = QStringLiteral("_transcript");

ScriptedAnswer failure(const QString& message, int status)
{
    return ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), message}}, status);
}

// Notes are keyed by notebook id alone, so this check keeps an account out of another's notebooks.
// An unknown username has an empty list and owns nothing.
bool ownsNotebook(const ServiceState& state, const QString& username, qint64 notebookID)
{
    for (const QVariantMap& notebook : state.notebooks.value(username)) {
        if (notebook.value(QStringLiteral("id")).toLongLong() == notebookID)
            return true;
    }
    return false;
}

// Where a note sent without a notebook goes: a book's note to the reading
// notebook, any other to the first notebook; -1 when the account has none.
qint64 defaultNotebook(const ServiceState& state, const QString& username, bool forBook)
{
    const QList<QVariantMap> notebooks = state.notebooks.value(username);
    if (forBook) {
        // The first notebook that fits either test wins, so one titled "Reading" comes before a
        // later one of type "reading". When none fits, a book's note falls through to the first
        // notebook as well.
        for (const QVariantMap& notebook : notebooks) {
            if (notebook.value(QStringLiteral("_quillby")).toMap().value(QStringLiteral("type")).toString()
                    == QLatin1String("reading")
                || notebook.value(QStringLiteral("title")).toString() == QLatin1String("Reading"))
                return notebook.value(QStringLiteral("id")).toLongLong();
        }
    }
    return notebooks.isEmpty() ? -1 : notebooks.first().value(QStringLiteral("id")).toLongLong();
}

// The title of the book with `isbn` on one of the account's shelves.
QString bookTitle(const ServiceState& state, const QString& username, const QString& isbn)
{
    // Goes from the account's shelves to the books stored under each shelf's id and stops at the
    // first match. A book on no shelf gives a null string, so its note keeps the ISBN with an
    // empty title.
    for (const QVariantMap& shelf : state.bookshelves.value(username)) {
        for (const QVariantMap& book : state.shelfBooks.value(shelf.value(QStringLiteral("id")).toLongLong())) {
            if (book.value(QStringLiteral("_quillby")).toMap().value(QStringLiteral("isbn")).toString() == isbn)
                return book.value(QStringLiteral("title")).toString();
        }
    }
    return QString();
}

// A place in state.notes. An index of -1 means no such note, and notebookID then says nothing. The
// index holds only while the state stays locked and that notebook's list is unchanged.
struct Found
{
    qint64 notebookID = 0;
    qsizetype index = -1;
};

// Where the account's note is, among its notebooks.
Found findNote(const ServiceState& state, const QString& username, qint64 noteID)
{
    // Searches this account's notebooks only, so another account's note is reported as missing,
    // just like an id that does not exist.
    for (const QVariantMap& notebook : state.notebooks.value(username)) {
        const qint64 notebookID = notebook.value(QStringLiteral("id")).toLongLong();
        const QList<QVariantMap>& notes = state.notes.value(notebookID);
        for (qsizetype i = 0; i < notes.size(); ++i) {
            if (notes.at(i).value(QStringLiteral("id")).toLongLong() == noteID)
                return {notebookID, i};
        }
    }
    return {};
}

// The whole text must be a number that fits 64 bits: "", "12a" and a 30-digit run all give the
// fallback. Routes matching \d+ still need it, since that pattern sets no limit on length.
qint64 number(const QString& text, qint64 fallback)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : fallback;
}

// Tells a field sent empty from one not sent at all: "text=" is a valid empty note, while a form
// without "text" is refused.
bool hasFormField(const RecordedRequest& request, const QString& name)
{
    for (const auto& field : request.formFields()) {
        if (field.first == name)
            return true;
    }
    return false;
}

QString escapedHTML(const QString& text)
{
    // Escaping has to come first, or the added line breaks would be escaped too. "a<b" keeps its
    // sign as an entity, and a newline becomes a break.
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>\n"));
}

} // namespace

void installNotesRoutes(LocalService& service)
{
    // GET /notes/notebooks: the account's notebooks.
    service.route(QStringLiteral("GET"), QStringLiteral("/notes/notebooks"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      std::lock_guard guard(state.mutex);
                      const QString username = state.usernameForToken(tokenOf(request));
                      if (username.isEmpty())
                          return notSignedIn();
                      QVariantList items;
                      for (const QVariantMap& notebook : state.notebooks.value(username))
                          items.append(notebook);
                      return ScriptedAnswer::json(QVariantMap{
                          {QStringLiteral("version"), QStringLiteral("https://jsonfeed.org/version/1.1")},
                          {QStringLiteral("title"), QStringLiteral("Notebooks")},
                          {QStringLiteral("items"), items},
                      });
                  });

    // GET /notes/notebooks/<id>?count=&offset=: one page of a notebook's notes,
    // the latest change first.
    service.route(QStringLiteral("GET"), QStringLiteral("/notes/notebooks/(\\d+)"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      std::lock_guard guard(state.mutex);
                      const QString username = state.usernameForToken(tokenOf(request));
                      if (username.isEmpty())
                          return notSignedIn();
                      // In "/notes/notebooks/12" section 3 is "12". An id too large for 64 bits
                      // becomes -1 and ends in the 404 below.
                      const qint64 notebookID = number(request.path.section(QLatin1Char('/'), 3, 3), -1);
                      if (!ownsNotebook(state, username, notebookID))
                          return failure(QStringLiteral("Notebook not found."), 404);
                      // Unreadable values fall back to 100 notes from the start, while negative
                      // ones become 0: "count=abc" gives up to 100 notes, "count=-5" none.
                      const qint64 count = qMax<qint64>(0, number(request.queryValue(QStringLiteral("count")), 100));
                      const qint64 offset = qMax<qint64>(0, number(request.queryValue(QStringLiteral("offset")), 0));
                      const QList<QVariantMap>& notes = state.notes.value(notebookID);
                      QVariantList items;
                      // With 5 notes, offset=2 and count=2 give the notes at 2 and 3. An offset
                      // past the end gives an empty page, not an error.
                      for (qint64 i = offset; i < notes.size() && i < offset + count; ++i)
                          items.append(notes.at(i));
                      return ScriptedAnswer::json(QVariantMap{
                          {QStringLiteral("version"), QStringLiteral("https://jsonfeed.org/version/1.1")},
                          {QStringLiteral("items"), items},
                      });
                  });

    // POST /notes: a new note (without "id") or a change of one ("id"): "text",
    // "is_encrypted", "notebook_id", "attached_book_isbn", and "is_sharing" or
    // "is_unsharing". Without "notebook_id" a book's note goes to the reading
    // notebook, any other to the first. Answers with the note's feed item.
    service.route(QStringLiteral("POST"), QStringLiteral("/notes"),
                  [&service](const RecordedRequest& request, ServiceState& state) {
                      // Held from the lookup to the insert, so the place findNote returns stays
                      // right until the note is taken out. The handler also keeps a reference to
                      // the service for its base URL, so the service must outlive the route.
                      std::lock_guard guard(state.mutex);
                      const QString username = state.usernameForToken(tokenOf(request));
                      if (username.isEmpty())
                          return notSignedIn();
                      if (!hasFormField(request, QStringLiteral("text")))
                          return failure(QStringLiteral("A note needs text."), 400);
                      const QString isbn = request.formValue(QStringLiteral("attached_book_isbn"));
                      const bool isChange = hasFormField(request, QStringLiteral("id"));
                      // An "id" that is sent but unreadable becomes -1 and ends as a missing note;
                      // it does not turn the request into a new note.
                      const Found found =
                          isChange ? findNote(state, username, number(request.formValue(QStringLiteral("id")), -1))
                                   : Found{};
                      if (isChange && found.index < 0)
                          return failure(QStringLiteral("Note not found."), 404);
                      // A "notebook_id" that is sent but unreadable stays -1 and is refused below.
                      // Only when the field is absent does a changed note keep its notebook or a
                      // new one get the default.
                      qint64 notebookID = number(request.formValue(QStringLiteral("notebook_id")), -1);
                      if (!hasFormField(request, QStringLiteral("notebook_id")))
                          notebookID = isChange ? found.notebookID : defaultNotebook(state, username, !isbn.isEmpty());
                      // Covers all the ways to a notebook above, including the -1 for an account
                      // that has none.
                      if (!ownsNotebook(state, username, notebookID))
                          return failure(QStringLiteral("Notebook not found."), 400);

                      // Asks about the notebook the note is going to, not the one it leaves. This
                      // is the last refusal, and all of them come before the first change, so a
                      // refused request leaves the state as it was.
                      const bool sharing = request.formValue(QStringLiteral("is_sharing")) == QLatin1String("1");
                      if (sharing && state.notebooksRefusingShares.contains(notebookID))
                          return failure(QStringLiteral("Notes in this notebook cannot be shared."), 403);

                      LocalNotes::Note note;
                      const QDateTime now = QDateTime::currentDateTimeUtc();
                      if (isChange) {
                          const qint64 noteID = number(request.formValue(QStringLiteral("id")), -1);
                          // Takes the note out of its old notebook; the prepend further down puts
                          // it into the target. That one path serves both an edit in place and a
                          // move. The version saved next is dated by the note's previous change,
                          // the time when that text was written.
                          const QVariantMap previous = state.notes[found.notebookID].takeAt(found.index);
                          note = LocalNotes::noteFromItem(previous, found.notebookID);
                          // The text it had becomes an earlier version.
                          state.noteVersions[noteID].append({
                              {QStringLiteral("id"), state.nextVersionID++},
                              {QStringLiteral("content_text"), previous.value(QStringLiteral("content_text"))},
                              {QStringLiteral("date_published"), previous.value(QStringLiteral("date_modified"))},
                          });
                      } else {
                          // Only a new note gets an id and a publishing date here; a changed one
                          // starts from its stored item.
                          note.noteID = state.nextNoteID++;
                          note.publishedAt = now;
                      }
                      note.notebookID = notebookID;
                      note.contentText = request.formValue(QStringLiteral("text"));
                      // Set anew on each request, so a change that leaves out "is_encrypted" makes
                      // the note count as unencrypted.
                      note.isEncrypted = request.formValue(QStringLiteral("is_encrypted")) == QLatin1String("1");
                      // Without an ISBN the book fields are not touched, so a change cannot detach
                      // a book by leaving the field out or empty.
                      if (!isbn.isEmpty()) {
                          note.attachedBookISBN = isbn;
                          note.attachedBookTitle = bookTitle(state, username, isbn);
                      }
                      note.modifiedAt = now;
                      // Sharing wins when both flags are "1", and with neither the note's sharing
                      // is left alone.
                      if (sharing) {
                          note.isShared = true;
                          // A note that already has an address keeps it, so links handed out go on
                          // working. Unsharing clears it, and sharing again then makes a new one.
                          // Base 16 gives lower-case digits, which the shared page's route pattern
                          // expects.
                          if (note.sharedURL.isEmpty())
                              note.sharedURL = service.baseUrl() + QStringLiteral("/notes/shared/")
                                               + QString::number(QRandomGenerator::global()->generate64(), 16);
                      } else if (request.formValue(QStringLiteral("is_unsharing")) == QLatin1String("1")) {
                          note.isShared = false;
                          note.sharedURL.clear();
                      }
                      const QVariantMap item = LocalNotes::item(note);
                      // The front place gives the listing its order, latest change first, for new
                      // and changed notes alike.
                      state.notes[notebookID].prepend(item);
                      // Runs while the state is still locked and after the note is in place, so
                      // the callback must not wait for something that needs this lock.
                      if (state.notesDidChange)
                          state.notesDidChange();
                      return ScriptedAnswer::json(item);
                  });

    // DELETE /notes/<id>
    service.route(QStringLiteral("DELETE"), QStringLiteral("/notes/(\\d+)"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      std::lock_guard guard(state.mutex);
                      const QString username = state.usernameForToken(tokenOf(request));
                      if (username.isEmpty())
                          return notSignedIn();
                      // In "/notes/12" section 2 is "12".
                      const Found found =
                          findNote(state, username, number(request.path.section(QLatin1Char('/'), 2, 2), -1));
                      if (found.index < 0)
                          return failure(QStringLiteral("Note not found."), 404);
                      // The note's versions stay in noteVersions, but they can no longer be asked
                      // for, as that route looks for the note first.
                      state.notes[found.notebookID].removeAt(found.index);
                      if (state.notesDidChange)
                          state.notesDidChange();
                      return ScriptedAnswer::json(QVariantMap{});
                  });

    // GET /notes/<id>/versions: the note's earlier versions.
    service.route(QStringLiteral("GET"), QStringLiteral("/notes/(\\d+)/versions"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      std::lock_guard guard(state.mutex);
                      const QString username = state.usernameForToken(tokenOf(request));
                      if (username.isEmpty())
                          return notSignedIn();
                      const qint64 noteID = number(request.path.section(QLatin1Char('/'), 2, 2), -1);
                      // Versions are stored by note id alone, so finding the note among the
                      // account's notebooks is what ties them to the account.
                      if (findNote(state, username, noteID).index < 0)
                          return failure(QStringLiteral("Note not found."), 404);
                      QVariantList items;
                      // Oldest first, as POST appends them. A note that was never changed gives an
                      // empty list.
                      for (const QVariantMap& version : state.noteVersions.value(noteID))
                          items.append(version);
                      return ScriptedAnswer::json(QVariantMap{{QStringLiteral("items"), items}});
                  });

    // POST /notes/audio: a recording to transcribe, in the multipart part "file".
    service.route(QStringLiteral("POST"), QStringLiteral("/notes/audio"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      std::lock_guard guard(state.mutex);
                      const QString username = state.usernameForToken(tokenOf(request));
                      if (username.isEmpty())
                          return notSignedIn();
                      QByteArray recording;
                      // Of several parts named "file" the last one counts. An empty recording is
                      // refused in the same way as a missing one.
                      for (const MultipartPart& part : request.multipartParts()) {
                          if (part.name == QLatin1String("file"))
                              recording = part.data;
                      }
                      if (recording.isEmpty())
                          return failure(QStringLiteral("No recording was uploaded."), 400);
                      // The recording is only stored; the text of the transcript comes from
                      // state.audioTranscript.
                      state.audioUploads.append(recording);
                      const QString taskID = QUuid::createUuid().toString(QUuid::WithoutBraces);
                      // The poll count and transcript are copied into the task now, so changing
                      // them in the state later affects only later uploads.
                      state.audioTasks[username].append({
                          {QStringLiteral("id"), taskID},
                          {QStringLiteral("status"), QStringLiteral("processing")},
                          {kPollsLeft, state.audioPollsBeforeDone},
                          {kTranscript, state.audioTranscript},
                      });
                      return ScriptedAnswer::json(QVariantMap{{QStringLiteral("id"), taskID}});
                  });

    // GET /notes/audio: the account's transcriptions; each poll brings a task
    // one step nearer to its transcript.
    service.route(QStringLiteral("GET"), QStringLiteral("/notes/audio"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      std::lock_guard guard(state.mutex);
                      const QString username = state.usernameForToken(tokenOf(request));
                      if (username.isEmpty())
                          return notSignedIn();
                      QVariantList tasks;
                      // By reference, so the progress made below lasts until the next poll. One
                      // request moves all of the account's unfinished tasks.
                      for (QVariantMap& task : state.audioTasks[username]) {
                          if (task.value(QStringLiteral("status")) == QLatin1String("processing")) {
                              const int left = task.value(kPollsLeft).toInt();
                              // The transcript comes one poll after the count reaches 0: with 2
                              // left, the first two polls still answer "processing" and the third
                              // "completed". With 0 left the first poll completes the task.
                              if (left > 0) {
                                  task.insert(kPollsLeft, left - 1);
                              } else {
                                  task.insert(QStringLiteral("status"), QStringLiteral("completed"));
                                  task.insert(QStringLiteral("text"), task.value(kTranscript));
                              }
                          }
                          // The task's own keys are removed from a copy, since the stored task
                          // needs them for the next poll.
                          QVariantMap shown = task;
                          shown.remove(kPollsLeft);
                          shown.remove(kTranscript);
                          tasks.append(shown);
                      }
                      return ScriptedAnswer::json(QVariantMap{{QStringLiteral("tasks"), tasks}});
                  });

    // GET /notes/shared/<token>: the public page of a shared note.
    service.route(QStringLiteral("GET"), QStringLiteral("/notes/shared/[0-9a-f]+"),
                  [&service](const RecordedRequest& request, ServiceState& state) {
                      std::lock_guard guard(state.mutex);
                      // The stored link is a full address, so the path is compared with the base
                      // URL in front. No token is asked for: knowing the address is enough.
                      const QString address = service.baseUrl() + request.path;
                      // Searches the notebooks of all accounts, as the address does not say whose
                      // note it is.
                      for (const QList<QVariantMap>& notes : std::as_const(state.notes)) {
                          for (const QVariantMap& entry : notes) {
                              const QVariantMap extension = entry.value(kExtension).toMap();
                              if (extension.value(QStringLiteral("shared_url")).toString() != address)
                                  continue;
                              // The note's text is escaped before it goes into the page, so markup
                              // in it is shown as text and does not become part of the page.
                              const QString text = escapedHTML(entry.value(QStringLiteral("content_text")).toString());
                              return ScriptedAnswer::text(
                                  QStringLiteral("<!doctype html><meta charset=\"utf-8\"><title>Note</title><p>%1</p>\n")
                                      .arg(text)
                                      .toUtf8(),
                                  "text/html");
                          }
                      }
                      return ScriptedAnswer::text("Not found", "text/plain", 404);
                  });
}

} // namespace ServiceRoutes
