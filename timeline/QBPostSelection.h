#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QString>

class KRServiceWebView;

// The keyboard selection of posts in a page. A page answers scripts
// asynchronously, so each move is one script that answers the new selection,
// and a move made before the previous one has answered waits for it: held keys
// move one post per repeat, in order, never from a stale selection.
class QBPostSelection : public QObject
{
    Q_OBJECT

public:
    // `page` gives the page a move acts on when the move runs.
    explicit QBPostSelection(std::function<KRServiceWebView*()> page, QObject* parent = nullptr);

    QString selectedPostID() const { return m_selectedPostID; }
    void setSelectedPostID(const QString& postID) { m_selectedPostID = postID; }
    // Forgets the selection and the waiting moves; answers still on their way are dropped.
    void clear();
    bool isMoving() const { return m_inFlight; }

    void moveUp() { move(false); }
    void moveDown() { move(true); }

    // Moves waiting at most: a held key must not keep moving long after it is let go.
    static constexpr int kMaximumPendingMoves = 4;

signals:
    // After each move's script has answered.
    void selectionChanged(const QString& postID);

private:
    void move(bool down);
    void run(bool down);
    void finished(const QString& postID);

    std::function<KRServiceWebView*()> m_page;
    QString m_selectedPostID;
    bool m_inFlight = false;
    QList<bool> m_pending; // true for down
    quint64 m_generation = 0;
};
