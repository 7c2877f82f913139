#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

class KRServiceWebView;
class QBPostSelection;
class QVBoxLayout;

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
    // Starts what the controller shows, once the window is its page's delegate:
    // the window calls it once, after making it. Loads the page's address when it
    // has one; controllers that load their own pages start them here.
    virtual void viewDidLoad();

    // Empty while the page is not shown.
    QString selectedPostID() const;
    void setSelectedPostID(const QString& postID);

    // Keyboard selection. The page answers asynchronously; moves made before it
    // answers are queued so that each starts from the previous one's result.
    void moveUp();
    void moveDown();
    // Return opens the selected post's conversation; other keys are not handled.
    bool keyDown(int key);
    // Asks the program to reply to the selected post.
    void reply();
    // Asks the program, through its own address, to reply to a post.
    static void replyToPostID(const QString& postID, QObject* sender);

    // Whether the page is what the controller shows now. A pane that also shows
    // other content (tabs without a page) answers false while that shows: the
    // selection, Return and Reply then leave the hidden page alone.
    virtual bool isShowingPage() const { return true; }
    // Gives the focus to what the controller shows; sent when it is in front again.
    virtual void focusContent() { setFocus(); }
    // A pane that loads more than its page drives its sidebar row's spinner
    // itself: the window then leaves the spinner alone and tells the pane when
    // its page has finished or failed to load (a cancelled load is not told).
    virtual bool reportsOwnLoading() const { return false; }
    virtual void pageDidFinishLoading() {}
    // Links of the page that open in the browser, ahead of the window's routing.
    virtual bool opensLinkInBrowser(const QUrl& url) const
    {
        (void)url;
        return false;
    }

signals:
    // After a move's script has answered.
    void selectionChanged(const QString& postID);

protected:
    // Puts a header (an overlay's title and back button) above the page.
    void setHeader(QWidget* header);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    KRServiceWebView* m_webView;
    QVBoxLayout* m_layout;
    QBPostSelection* m_selection;
    QUrl m_url;
    QPointer<QWidget> m_watchedWindow;
};
