/*
 * Seeds a local service with accounts, a timeline, notes, a publishing log and blog lists, so that
 * a client can be tried against made-up data. An optional second host adds a large photo, bookmark
 * pages and a themed blog. The seeded notes are sealed with the fixed demo key, so a client needs
 * that key to read them. Keeping notes in a file comes after the seeding: saved notes take the
 * place of the seeded ones, matched by notebook id, and a callback then writes later changes back.
 */
#include "testing/DemoData.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QVariantMap>

#include "testing/LocalNotes.h"
#include "testing/LocalService.h"
#include "testing/NoteCipher.h"
#include "testing/routes/BlogThemeRoutes.h"
#include "testing/routes/HybridPages.h"
#include "testing/routes/ServiceRoutes.h"

namespace DemoData {

namespace {

// A large photo, so that its window has something to fit and zoom.
QByteArray harbourJPEG()
{
    // Drawn and encoded once, on the first call, since twelve million pixels are costly to repeat.
    // Initialising a function's static is thread-safe in C++, so simultaneous first requests still
    // produce one picture.
    static const QByteArray jpeg = [] {
        QImage image(4000, 3000, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient sky(0, 0, 0, 3000);
        sky.setColorAt(0, QColor(255, 183, 94));
        // Stops are fractions of the height: 0.6 is row 1800, so the white strokes at row 2000 lie
        // just below the blue.
        sky.setColorAt(0.6, QColor(94, 140, 200));
        sky.setColorAt(1, QColor(20, 50, 90));
        painter.fillRect(image.rect(), sky);
        painter.setBrush(QColor(250, 240, 200));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPoint(2800, 900), 300, 300);
        painter.setPen(QPen(Qt::white, 12));
        // Sixteen strokes, at x = 0 to 3750; the last ends at 3870, inside the picture.
        for (int x = 0; x < 4000; x += 250)
            painter.drawLine(x, 2000, x + 120, 2000);
        // Painting must be finished before the image is encoded.
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 85);
        return bytes;
    }();
    return jpeg;
}

// The notebooks are filed under this name, and keepNotesInFile looks them up by it. It must stay
// equal to the "demo" written out in install, or the account and its data come apart.
const QString kUsername = QStringLiteral("demo");

// Adds one sealed note dated the given number of days before now. The order of notes comes from
// the order of calls, not from this date.
void addDemoNote(ServiceState& state, qint64 notebookID, const QString& text, int daysAgo)
{
    // Cuts off the key's four-letter prefix, leaving the hex digits that the cipher is given.
    const QString digits = QString::fromLatin1(demoNotesKey()).mid(4);
    LocalNotes::Note note;
    note.notebookID = notebookID;
    note.isEncrypted = true;
    // If sealing fails, the note is still added, marked as encrypted but with no text.
    note.contentText = NoteCipher::seal(text, digits).value_or(QString());
    note.publishedAt = QDateTime::currentDateTimeUtc().addDays(-daysAgo);
    LocalNotes::addNote(state, note);
}

// Notebooks come first because each note needs the id that addNotebook returns. The order of
// creation also matters to keepNotesInFile, which finds a notebook's saved notes by its id alone.
void installNotes(ServiceState& state)
{
    const qint64 notes = LocalNotes::addNotebook(state, kUsername, QStringLiteral("Notes"), QStringLiteral("#FFFFFF"),
                                                 QStringLiteral("#1E1E1E"));
    const qint64 ideas = LocalNotes::addNotebook(state, kUsername, QStringLiteral("Ideas"), QStringLiteral("#FFF8E1"),
                                                 QStringLiteral("#2B2616"));
    // Where the bookshelves' Add Note puts a book's notes.
    const qint64 reading = LocalNotes::addNotebook(state, kUsername, QStringLiteral("Reading"),
                                                   QStringLiteral("#EEF6EC"), QStringLiteral("#1C2A1E"),
                                                   QStringLiteral("reading"));
    // Oldest first: each note added goes to the top.
    addDemoNote(state, notes,
                QStringLiteral("Shopping list\n\n- oat milk\n- coffee beans\n- lemons\n- a new notebook"), 6);
    addDemoNote(state, notes,
                QStringLiteral("Welcome to your notes\n\nNotes are encrypted on this computer with your notes key "
                               "before they are sent, so only your own devices can read them. Type here: changes "
                               "are saved as you write."),
                1);
    // Oldest first counts within one notebook: Ideas gets its notes of 3 and then 2 days ago,
    // whatever is added to Reading between them.
    addDemoNote(state, ideas,
                QStringLiteral("# Post ideas\n\nA week of photos from the morning walk.\nWhat I read this month."), 3);
    addDemoNote(state, reading,
                QStringLiteral("Reading notes\n\nNotes added to a book from Bookshelves land in this notebook."), 4);
    addDemoNote(state, ideas, QStringLiteral("Name for the garden blog?\n\nSeedlings, Dirt Diary, Slow Tomatoes"), 2);
    // The demo refuses to share these, to show what a refused share does.
    const qint64 journal = LocalNotes::addNotebook(state, kUsername, QStringLiteral("Journal"),
                                                   QStringLiteral("#EEF1F8"), QStringLiteral("#1D2130"));
    // The refusal is recorded by notebook id, so it covers all notes in Journal and leaves the
    // other notebooks shareable.
    state.notebooksRefusingShares.insert(journal);
    addDemoNote(state, journal,
                QStringLiteral("Journal\n\nThe demo service refuses to share the notes of this notebook: try Share "
                               "to see the note stay private."),
                5);
}

} // namespace

// The token under which install registers the demo account; a client signs in with the same text.
const char* demoToken()
{
    return "demo-token";
}

// Four letters followed by hex digits. addDemoNote cuts the prefix by its length, so a longer or
// shorter prefix needs a change there too.
const char* demoNotesKey()
{
    return "qkey3f5a9c0e71d2b84663a0f1e95c27d8b4a6e13f09c58d72b1e4a69f30d7c2b815";
}

// otherHost may be null: the harbour post, the thumbnail and bookmark routes and the themed blog
// are then left out, and the sample movies, calendar and bookmarks get a null base address. When
// given, it must already have its address, because links are built from it here.
void install(LocalService& service, LocalService* otherHost)
{
    // The site is a bare address at this point; BlogFixtures::installDemoBlog looks for exactly
    // this text and replaces it with a URL that includes the port.
    service.state().addAccount(QString::fromLatin1(demoToken()),
                               QVariantMap{
                                   {QStringLiteral("username"), kUsername},
                                   {QStringLiteral("full_name"), QStringLiteral("Demo Writer")},
                                   // The demo's blog and its files are served by the local service itself.
                                   {QStringLiteral("default_site"), QStringLiteral("127.0.0.1")},
                                   {QStringLiteral("email"), QStringLiteral("demo@quillby.example")},
                                   {QStringLiteral("has_site"), true},
                                   // Bookmarks show their Highlights and Links tabs.
                                   {QStringLiteral("is_premium"), true},
                                   {QStringLiteral("is_using_ai"), false},
                               });
    // The timeline is put together in a local list and handed to the state in one assignment
    // further down, under the mutex.
    QList<QVariantMap> posts = HybridPages::samplePosts(QStringLiteral("demo"));
    if (otherHost) {
        ServiceRoutes::installThumbnailRoutes(*otherHost);
        ServiceRoutes::installBookmarkPages(*otherHost);
        // The picture is made when the first request arrives, not here, so installing the demo
        // stays quick.
        otherHost->route(QStringLiteral("GET"), QStringLiteral("/photos/harbour\\.jpg"),
                         [](const RecordedRequest&, ServiceState&) {
                             return ScriptedAnswer::text(harbourJPEG(), "image/jpeg");
                         });
        ServiceRoutes::installBlogThemeRoutes(*otherHost);
        const QString photo = otherHost->baseUrl() + QStringLiteral("/photos/harbour.jpg");
        // One arg call fills both places marked %1, so the link opens the same file that the image
        // shows. The 320 by 240 box keeps the 4:3 shape of the 4000 by 3000 photo. Being
        // prepended, the post leads the timeline.
        posts.prepend(QVariantMap{
            {QStringLiteral("id"), QStringLiteral("1004")},
            {QStringLiteral("username"), QStringLiteral("dana")},
            {QStringLiteral("name"), QStringLiteral("Dana Diaz")},
            {QStringLiteral("content_html"),
             QStringLiteral("<p>The harbour this morning.</p><p><a href=\"%1\"><img src=\"%1\" alt=\"Harbour\" "
                            "style=\"width: 320px; height: 240px\"></a></p>")
                 .arg(photo)},
            {QStringLiteral("date"), QStringLiteral("11:05")}});
    }
    ServiceRoutes::installSampleBooks(service.state(), QStringLiteral("demo"));
    ServiceRoutes::installSampleMovies(service.state(), otherHost ? otherHost->baseUrl() : QString());
    ServiceRoutes::installSampleCalendar(service.state(), QStringLiteral("demo"),
                                         otherHost ? otherHost->baseUrl() : QString());
    ServiceRoutes::installSampleBookmarks(service.state(), QStringLiteral("demo"),
                                          otherHost ? otherHost->baseUrl() : QString());
    // The publishing log of the demo blog, oldest first so that the newest ends on top.
    {
        // One reading of the clock serves all entries, so the gaps are exact: each publish takes
        // 10 seconds, from 3600 to 3590 and from 600 to 590 seconds ago.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        ServiceState& state = service.state();
        ServiceRoutes::addPublishingLog(state, kUsername, now.addSecs(-3600), QStringLiteral("Publish: Started"));
        ServiceRoutes::addPublishingLog(state, kUsername, now.addSecs(-3590), QStringLiteral("Publish: Done"));
        ServiceRoutes::addPublishingLog(state, kUsername, now.addSecs(-1800),
                                        QStringLiteral("Cross-posting: Could not reach the other service"), true);
        ServiceRoutes::addPublishingLog(state, kUsername, now.addSecs(-600), QStringLiteral("Publish: Started"));
        ServiceRoutes::addPublishingLog(state, kUsername, now.addSecs(-590), QStringLiteral("Publish: Done"));
        // Posts published in the demo show the publishing bubble for a few checks.
        state.publishingChecksPerPost = 8;
    }
    installNotes(service.state());
    // A second account to switch to: "quillby://signin/kit-token".
    service.state().addAccount(QStringLiteral("kit-token"),
                               QVariantMap{
                                   {QStringLiteral("username"), QStringLiteral("kit")},
                                   {QStringLiteral("full_name"), QStringLiteral("Kit Reader")},
                                   {QStringLiteral("default_site"), QStringLiteral("kit.quillby.example")},
                                   {QStringLiteral("has_site"), true},
                                   {QStringLiteral("is_premium"), false},
                                   {QStringLiteral("is_using_ai"), false},
                               });
    // An empty text stands for having no other host and is tested below before the themed blog is
    // listed.
    const QString themedBlogURL = otherHost ? otherHost->baseUrl() + QStringLiteral("/themes/h-entry/") : QString();
    // Locked only from here on, where the state's fields are written directly; the helpers above
    // are called without this lock. It is held until the function returns.
    std::lock_guard guard(service.state().mutex);
    service.state().timelinePosts = posts;
    ServiceState& state = service.state();
    state.following.insert(QStringLiteral("demo"), {QStringLiteral("ada"), QStringLiteral("lin")});
    state.following.insert(QStringLiteral("alice"), {QStringLiteral("bob"), QStringLiteral("carol"), QStringLiteral("lin")});
    // Text is read as UTF-8. Carol's bio is present but empty, so a profile with nothing to show
    // can be tried too.
    const auto profile = [](const char* name, const char* bio) {
        return QVariantMap{{QStringLiteral("name"), QString::fromUtf8(name)}, {QStringLiteral("bio"), QString::fromUtf8(bio)}};
    };
    state.profiles.insert(QStringLiteral("alice"), profile("Alice Archer", "Reads too much, writes a little. Photos of the evening sky."));
    state.profiles.insert(QStringLiteral("bob"), profile("Bob Baker", "Bread, bikes and the occasional long post."));
    state.profiles.insert(QStringLiteral("carol"), profile("Carol Chen", ""));
    state.profiles.insert(QStringLiteral("demo"), profile("Demo Writer", "The account of the local demo service."));
    const auto topic = [](const char* name, const char* title, const char* emoji, bool featured) {
        return QVariantMap{{QStringLiteral("name"), QString::fromLatin1(name)},
                           {QStringLiteral("title"), QString::fromUtf8(title)},
                           {QStringLiteral("emoji"), QString::fromUtf8(emoji)},
                           {QStringLiteral("is_featured"), featured}};
    };
    // The emoji are written as escaped UTF-8 bytes, which keeps them independent of the encoding
    // the compiler assumes for the source. Gaming is the one topic not featured.
    state.emojiTopics = {
        topic("books", "Books", "\xF0\x9F\x93\x9A", true),
        topic("photos", "Photos", "\xF0\x9F\x93\xB7", true),
        topic("coffee", "Coffee", "\xE2\x98\x95\xEF\xB8\x8F", true),
        topic("music", "Music", "\xF0\x9F\x8E\xB5", true),
        topic("gaming", "Gaming", "\xF0\x9F\x8E\xAE", false),
    };
    // The id also names the page: "2003" gives a link ending in "/2026/01/2003.html". Year and
    // month are fixed in the link, so a reply dated in another month would not match it.
    const auto reply = [](const char* id, const char* text, const char* date) {
        return QVariantMap{{QStringLiteral("id"), QString::fromLatin1(id)},
                           {QStringLiteral("username"), QStringLiteral("demo")},
                           {QStringLiteral("content_text"), QString::fromUtf8(text)},
                           {QStringLiteral("url"), QStringLiteral("https://demo.quillby.example/2026/01/") + QString::fromLatin1(id) + QStringLiteral(".html")},
                           {QStringLiteral("date_published"), QString::fromLatin1(date)}};
    };
    // Listed newest first, from January 15 back to January 12, and assigned whole, replacing what
    // was there.
    state.replies = {
        reply("2003", "@alice That sunset was something else. Which beach?", "2026-01-15T18:20:00+00:00"),
        reply("2002", "@bob @carol Count me in for Saturday's ride.", "2026-01-14T09:05:00+00:00"),
        reply("2001", "@carol Thanks for the **book** tip, reading it now.", "2026-01-12T21:40:00+00:00"),
    };
    // The main blog's plan takes videos; the notes blog's does not.
    const auto blog = [](const QString& host, bool video) {
        // The uid is the host written as a URL with a closing slash, while the name is the bare
        // host.
        return QVariantMap{{QStringLiteral("uid"), QStringLiteral("https://%1/").arg(host)},
                           {QStringLiteral("name"), host},
                           {QStringLiteral("quillby-audio"), video}};
    };
    QVariantList demoBlogs{blog(QStringLiteral("demo.quillby.example"), true),
                           blog(QStringLiteral("notes.demo.quillby.example"), false)};
    // A blog with a theme of its own, served on the other host: the preview can copy its look.
    if (!themedBlogURL.isEmpty())
        demoBlogs << QVariantMap{{QStringLiteral("uid"), themedBlogURL}, {QStringLiteral("name"), QStringLiteral("Themed blog")}};
    state.destinations.insert(QStringLiteral("demo"), demoBlogs);
    state.categories.insert(QStringLiteral("demo"),
                                      {QStringLiteral("Photos"), QStringLiteral("Links"), QStringLiteral("Notes")});
    state.syndicationTargets.insert(
        QStringLiteral("demo"),
        {QVariantMap{{QStringLiteral("uid"), QStringLiteral("https://social.example/@demo")},
                     {QStringLiteral("name"), QStringLiteral("Social")}}});
}

// Call it after install: it goes through the notebooks that exist, and an install afterwards would
// seed notes over the restored state. The mutex is held throughout, so the callback is in place
// before others can change a note under that lock.
void keepNotesInFile(LocalService& service, const QString& path)
{
    ServiceState& state = service.state();
    std::lock_guard guard(state.mutex);
    QFile file(path);
    // A missing file, as on a first run, leaves the seeded notes alone. Content that is not valid
    // JSON reads as an empty map and has the same effect.
    if (file.open(QIODevice::ReadOnly)) {
        const QVariantMap saved = QJsonDocument::fromJson(file.readAll()).toVariant().toMap();
        const QVariantMap notebooks = saved.value(QStringLiteral("notes")).toMap();
        for (const QVariantMap& notebook : state.notebooks.value(kUsername)) {
            const qint64 id = notebook.value(QStringLiteral("id")).toLongLong();
            const QString key = QString::number(id);
            // A notebook absent from the file keeps its seeded notes. One saved with an empty list
            // is restored empty, so deleted demo notes do not return after a restart.
            if (!notebooks.contains(key))
                continue;
            QList<QVariantMap> notes;
            for (const QVariant& item : notebooks.value(key).toList())
                notes.append(item.toMap());
            // Replaces the seeded list rather than adding to it, which would show the demo notes
            // twice.
            state.notes.insert(id, notes);
        }
        // The counter never moves back: with 8 here and 12 saved it becomes 12, so new notes do
        // not reuse the id of a restored one. A missing value reads as 0 and changes nothing.
        state.nextNoteID = qMax(state.nextNoteID, saved.value(QStringLiteral("next_note_id")).toLongLong());
    }
    // Takes no lock of its own, so the caller must hold the state's mutex while it runs. The path
    // is copied because the callback outlives this call; the state is referred to and must outlive
    // the callback.
    state.notesDidChange = [&state, path] {
        QVariantMap notebooks;
        for (const QVariantMap& notebook : state.notebooks.value(kUsername)) {
            const qint64 id = notebook.value(QStringLiteral("id")).toLongLong();
            QVariantList notes;
            for (const QVariantMap& item : state.notes.value(id))
                notes.append(item);
            // Empty notebooks are written too, since the restore tells an emptied notebook from an
            // unknown one by its key.
            notebooks.insert(QString::number(id), notes);
        }
        const QVariantMap saved{{QStringLiteral("next_note_id"), state.nextNoteID},
                                {QStringLiteral("notes"), notebooks}};
        // Creates missing parent folders, which opening the file would not do.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Writes to a temporary file that takes the real name on commit, so an interrupted save
        // leaves the earlier file whole. If it cannot be opened, the change stays in memory only.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return;
        // Set before the content is written, so the notes are not readable by other users even
        // while the save is under way.
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        out.write(QJsonDocument::fromVariant(saved).toJson());
        out.commit();
    };
}

} // namespace DemoData
