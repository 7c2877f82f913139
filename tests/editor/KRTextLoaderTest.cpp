/*
 * Puts long texts into a QTextDocument piece by piece and checks that the result equals a text set
 * at once, and that a load cut short leaves the document usable. The loader works from the event
 * loop: a test calls start(), then turns the loop until isFinished(). The first test records
 * contentsChange signals to see where each piece begins and ends. The second breaks into a load
 * that is under way, by finish(), by key events or by destroying the loader.
 */
#include <QCoreApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "editor/KRTextLoader.h"

namespace {

// Appends whole lines until the text holds at least size UTF-16 units, so the result ends with
// lineEnd and may run over by less than one line.
QString lines(qsizetype size, const QString& lineEnd = QStringLiteral("\n"))
{
    QString text;
    for (int line = 0; text.size() < size; ++line)
        text += QStringLiteral("Line %1 of a long text, with words to wrap.").arg(line) + lineEnd;
    return text;
}

// Turns the event loop until the loader is done; false if it never is.
bool runUntilFinished(const KRTextLoader& loader)
{
    // The limit on turns makes a loader that never ends fail an assertion instead of hanging the
    // test run.
    for (int turn = 0; turn < 10'000 && !loader.isFinished(); ++turn)
        QCoreApplication::processEvents();
    return loader.isFinished();
}

struct Change
{
    int position;
    int added;
};

} // namespace

TEST(KRTextLoaderTest, PiecesEndAsTheTextSetAtOnceAndNeverSplitALine)
{
    // One line far longer than a piece and without a break. The checks on piece length and piece
    // count look for it to leave out the cases it would upset.
    const QString paragraph(200'000, QLatin1Char('x'));
    const struct
    {
        const char* name;
        QString text;
    } cases[] = {
        {"empty", QString()},
        {"short", QStringLiteral("One\ntwo")},
        {"one piece of lines", lines(60'000)},
        {"many lines, ending with a break", lines(400'000)},
        {"many lines, the last unbroken", lines(400'000) + QStringLiteral("last")},
        {"one paragraph", paragraph},
        {"a paragraph, then lines", paragraph + QStringLiteral("\n") + lines(200'000)},
        {"lines, then a paragraph", lines(200'000) + paragraph},
        {"Windows line ends", lines(300'000, QStringLiteral("\r\n"))},
        {"letters of two units", lines(300'000, QStringLiteral(" \U0001F600\n"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument wanted;
        // The expected text comes from a document, not from c.text, because QTextDocument turns
        // "\r\n" into a single line break.
        wanted.setPlainText(c.text);

        QTextDocument document;
        QList<Change> changes;
        // Connected before the loader exists, so that the very first insertion is recorded too.
        QObject::connect(&document, &QTextDocument::contentsChange, &document,
                         [&](int position, int, int added) {
                             changes.append({position, added});
                         });
        KRTextLoader loader(&document, c.text);
        QSignalSpy finished(&loader, &KRTextLoader::finished);
        loader.start();
        ASSERT_TRUE(runUntilFinished(loader));

        EXPECT_EQ(finished.size(), 1);
        EXPECT_EQ(document.toPlainText(), wanted.toPlainText());
        EXPECT_EQ(document.blockCount(), wanted.blockCount());
        // Loading itself must not be undoable, yet Undo has to be switched on again for the edits
        // that follow.
        EXPECT_FALSE(document.isUndoAvailable());
        EXPECT_TRUE(document.isUndoRedoEnabled());
        EXPECT_FALSE(document.isModified());
        // Each piece begins and ends at a line's end (or the text's), and only a
        // line longer than a piece makes a piece much longer than one.
        const QString shown = document.toPlainText();
        bool last = true; // the last piece goes in first, into the empty document
        for (const Change& change : changes) {
            // The exchange runs only when something was added, so a change that adds nothing does
            // not use up the exemption of the last piece.
            if (change.added == 0 || std::exchange(last, false))
                continue;
            const int end = change.position + change.added;
            // Positions noted during the load are looked up in the final text. That works only if,
            // the last piece aside, no piece is inserted in front of an earlier one.
            EXPECT_TRUE(change.position == 0 || shown.at(change.position - 1) == QLatin1Char('\n'));
            EXPECT_TRUE(end >= shown.size() || shown.at(end - 1) == QLatin1Char('\n'));
            // The slack of 200 lets a piece run on to the end of its line; the lines made above
            // are much shorter than that.
            if (!c.text.contains(paragraph))
                EXPECT_LT(change.added, KRTextLoader::kPieceLength + 200);
        }
        if (c.text.size() > 2 * KRTextLoader::kPieceLength && !c.text.startsWith(paragraph))
            EXPECT_GT(loader.pieceCount(), 2);
    }
}

TEST(KRTextLoaderTest, FinishingInputAndAnEndBeforeTheLastPieceLeaveNothingHalfDone)
{
    const QString text = lines(500'000);
    // The keys go to an object unrelated to the loader and the document, so the loader has to
    // notice input anywhere in the application.
    QObject anything;
    const struct
    {
        const char* name;
        std::function<void(KRTextLoader&)> interrupt;
    } cases[] = {
        {"finished", [](KRTextLoader& loader) { loader.finish(); }},
        {"a key",
         [&anything](KRTextLoader&) {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
             QCoreApplication::sendEvent(&anything, &key);
         }},
        {"a shortcut",
         [&anything](KRTextLoader&) {
             // Qt sends ShortcutOverride before it matches a shortcut, so a load completed here is
             // complete before the shortcut's action runs.
             QKeyEvent key(QEvent::ShortcutOverride, Qt::Key_Return, Qt::ControlModifier);
             QCoreApplication::sendEvent(&anything, &key);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument document;
        KRTextLoader loader(&document, text);
        QSignalSpy finished(&loader, &KRTextLoader::finished);
        loader.start();
        QCoreApplication::processEvents();
        // If one turn were enough to load everything, the interruption below would prove nothing.
        ASSERT_FALSE(loader.isFinished());
        c.interrupt(loader);
        // All of it at once, before the input is handled.
        EXPECT_TRUE(loader.isFinished());
        EXPECT_EQ(finished.size(), 1);
        EXPECT_EQ(document.toPlainText(), text);
        EXPECT_FALSE(document.isUndoAvailable());
        EXPECT_TRUE(document.isUndoRedoEnabled());
        // Nothing more happens later.
        QCoreApplication::processEvents();
        EXPECT_EQ(finished.size(), 1);
        EXPECT_EQ(document.toPlainText(), text);
    }

    // Gone before the end (its editor closed): the document is left whole as far
    // as it goes, and takes Undo steps again.
    QTextDocument document;
    {
        KRTextLoader loader(&document, text);
        loader.start();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(document.isUndoRedoEnabled());
    EXPECT_LT(document.toPlainText().size(), text.size());
    // The end of the text is already there because the last piece goes in first.
    EXPECT_TRUE(document.toPlainText().endsWith(text.right(1000)));
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // With the loader destroyed, a key event must no longer reach it.
    QCoreApplication::sendEvent(&anything, &key);
}
