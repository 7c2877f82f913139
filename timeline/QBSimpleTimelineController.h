#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

class KRServiceWebView;

// The controller of one service page: it loads the page and adds what the page
// does not do itself: moving a selection from post to post, Return to open the
// selected post's conversation, Reply to it, and a dimmed look while its window
// is not active. Load outcomes and links are the window's (the view's delegate).
class QBSimpleTimelineController : public QWidget
{
    Q_OBJECT

public:
    explicit QBSimpleTimelineController(const QUrl& url, QWidget* parent = nullptr);

    KRServiceWebView* webView() const { return m_webView; }
    // The page's address. It may carry the account's token: never log or show it.
    QUrl url() const { return m_url; }
    void loadURL();

    QString selectedPostID() const { return m_selectedPostID; }
    void setSelectedPostID(const QString& postID) { m_selectedPostID = postID; }

    // Keyboard selection. The page answers asynchronously; moves made before it
    // answers are queued so that each starts from the previous one's result.
    void moveUp();
    void moveDown();
    // Return opens the selected post's conversation; other keys are not handled.
    bool keyDown(int key);
    // Asks the program to reply to the selected post.
    void reply();

    // The scripts of the moves, built for an old selection (empty for none).
    static QString moveScript(const QString& oldPostID, bool down);
    static QString foregroundScript();
    static QString backgroundScript();

signals:
    // After a move's script has answered.
    void selectionChanged(const QString& postID);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void runMove(bool down);
    void moveFinished(const QString& postID);

    KRServiceWebView* m_webView;
    QUrl m_url;
    QString m_selectedPostID;
    QPointer<QWidget> m_watchedWindow;
    bool m_moveInFlight = false;
    QList<bool> m_pendingMoves; // true for down
};
