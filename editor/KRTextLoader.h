#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QTextDocument;

// Puts a long text into an empty document a piece at a time, one piece per
// turn of the event loop, so that the window showing it appears and answers at
// once: a megabyte taken in at one go, with its highlighting, holds the
// interface for a tenth of a second and more. The last piece goes in first, so
// that a view with its caret at the end shows its last lines from the start;
// the others follow in order before it (each in front of a piece, not of the
// whole text, so that what follows it stays short). They are no step of Undo,
// and the document is left unmodified, as when the text is set at once.
//
// Until the last piece is in, text() is the whole text. Input of the user
// anywhere in the program (a key, a click, an input method, a drop) first puts
// in all that is left, so that it meets the whole text.
class KRTextLoader : public QObject
{
    Q_OBJECT

public:
    // A piece is at least this long, and ends at a line break unless it ends the
    // text: a paragraph never goes in in parts (each would be laid out again).
    static constexpr qsizetype kPieceLength = 64 * 1024;
    // The last piece, which goes in with the show, only needs to fill a window.
    static constexpr qsizetype kLastPieceLength = 16 * 1024;

    // `document` must be empty.
    KRTextLoader(QTextDocument* document, const QString& text, QObject* parent = nullptr);
    ~KRTextLoader() override;

    // Puts the first piece in now and the others on the following turns; a text
    // of one piece goes in at once.
    void start();
    // Puts in all that is left now.
    void finish();

    bool isFinished() const { return m_finished; }
    const QString& text() const { return m_text; }
    // How many pieces went in so far.
    int pieceCount() const { return m_pieces; }

    // Where the last piece of `text` starts.
    static qsizetype lastPieceStart(const QString& text);
    // Where the piece of `text` that starts at `start` ends, at `last` at the latest.
    static qsizetype pieceEnd(const QString& text, qsizetype start, qsizetype last);

signals:
    // After each piece but the last.
    void pieceInserted();
    // Once the whole text is in.
    void finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void insertNextPiece();
    // Puts the units [start, end) of the text in after those done.
    void insert(qsizetype start, qsizetype end);
    void end();

    QPointer<QTextDocument> m_document;
    QString m_text;
    // The units [m_done, m_last) of the text are still to go in.
    qsizetype m_done = 0;
    qsizetype m_last = 0;
    // Where the units [0, m_done) end in the document.
    int m_donePosition = 0;
    QTimer m_timer;
    bool m_started = false;
    bool m_finished = false;
    bool m_undoWasEnabled = true;
    bool m_filtering = false;
    int m_pieces = 0;
};
