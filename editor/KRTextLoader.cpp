#include "editor/KRTextLoader.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEvent>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>

KRTextLoader::KRTextLoader(QTextDocument* document, const QString& text, QObject* parent)
    : QObject(parent), m_document(document), m_text(text), m_last(text.size())
{
    m_timer.setSingleShot(false);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &KRTextLoader::insertNextPiece);
}

KRTextLoader::~KRTextLoader()
{
    if (m_started && !m_finished && m_document)
        m_document->setUndoRedoEnabled(m_undoWasEnabled);
    if (m_filtering)
        QCoreApplication::instance()->removeEventFilter(this);
}

qsizetype KRTextLoader::lastPieceStart(const QString& text)
{
    if (text.size() <= kPieceLength)
        return 0;
    // Back to the start of the line the piece's first unit is in.
    const qsizetype lineBreak = text.lastIndexOf(QLatin1Char('\n'), text.size() - kLastPieceLength - 1);
    return lineBreak < 0 ? 0 : lineBreak + 1;
}

qsizetype KRTextLoader::pieceEnd(const QString& text, qsizetype start, qsizetype last)
{
    if (last - start <= kPieceLength)
        return last;
    // On to the end of the line the piece's last unit is in.
    const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'), start + kPieceLength - 1);
    return lineBreak < 0 ? last : std::min(lineBreak + 1, last);
}

void KRTextLoader::start()
{
    if (m_started || !m_document)
        return;
    m_started = true;
    m_undoWasEnabled = m_document->isUndoRedoEnabled();
    // Off, it also forgets every step: the text comes in as into a new document.
    m_document->setUndoRedoEnabled(false);
    {
        // Set at once, a text leaves the document unmodified without ever telling
        // of a modification; piece by piece, the first would (and a view marks
        // its window modified for it). Modified already, it tells nothing.
        const QSignalBlocker quiet(m_document);
        m_document->setModified(true);
    }
    const qsizetype lastStart = lastPieceStart(m_text);
    insert(lastStart, m_text.size());
    m_last = lastStart;
    if (m_done == m_last) {
        end();
        return;
    }
    emit pieceInserted();
    if (m_finished)
        return;
    m_filtering = true;
    QCoreApplication::instance()->installEventFilter(this);
    m_timer.start();
}

void KRTextLoader::finish()
{
    if (!m_started) {
        start();
        if (m_finished)
            return;
    }
    if (m_finished || !m_document)
        return;
    insert(m_done, m_last);
    m_done = m_last;
    end();
}

void KRTextLoader::insertNextPiece()
{
    if (m_finished || !m_document) {
        m_timer.stop();
        return;
    }
    const qsizetype pieceEnd = KRTextLoader::pieceEnd(m_text, m_done, m_last);
    insert(m_done, pieceEnd);
    m_done = pieceEnd;
    if (m_done < m_last)
        emit pieceInserted();
    else
        end();
}

void KRTextLoader::insert(qsizetype start, qsizetype end)
{
    if (end <= start)
        return;
    // The document holds the units [0, m_done) and [m_last, size) of the text,
    // the first ones in m_donePosition places ("\r\n" takes one).
    QTextCursor cursor(m_document);
    cursor.setPosition(m_donePosition);
    const int count = m_document->characterCount();
    cursor.insertText(QStringView(m_text).mid(start, end - start).toString());
    if (start == m_done)
        m_donePosition += m_document->characterCount() - count;
    ++m_pieces;
}

void KRTextLoader::end()
{
    m_timer.stop();
    if (m_filtering) {
        QCoreApplication::instance()->removeEventFilter(this);
        m_filtering = false;
    }
    m_finished = true;
    if (m_document) {
        m_document->setUndoRedoEnabled(m_undoWasEnabled);
        m_document->setModified(false);
    }
    emit finished();
}

bool KRTextLoader::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: // comes before the key, and instead of it when the key is a shortcut
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
    case QEvent::DragEnter:
    case QEvent::Drop:
        finish();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
