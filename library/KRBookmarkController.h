#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>

#include "platform/HttpResponse.h"
#include "shell/seams/KRToolWindow.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QBProgressSpinner;

namespace Ui {
class Bookmark;
}

// The New Bookmark window: an address (typed, from a link, or an "http"
// address on the clipboard) saved to the service as a Micropub bookmark. With
// the account's AI features on and the on-device model present, the page is
// fetched first, its article text read and summarised in one sentence, which
// goes with the bookmark. The application keeps one for the run; each opening
// starts afresh with the address it was last opened with.
class KRBookmarkController : public QObject, public KRToolWindow
{
    Q_OBJECT

public:
    static constexpr qint64 kMaximumPageBytes = 5 * 1024 * 1024;
    static constexpr int kPageTimeoutMs = 30000;

    KRBookmarkController();
    explicit KRBookmarkController(const QString& url);
    ~KRBookmarkController() override;

    // The "Bookmark" window, for the tool-window factory; other kinds go to `fallback`.
    static KRToolWindow::Factory toolWindowFactory(KRToolWindow::Factory fallback);

    QWidget* window() override;
    // A link's address: kept for the next openings too.
    void setup(const QVariantMap& arguments) override;

    void showBookmarkWindow();
    void showBookmarkWindowWithURL(const QString& url);
    void prepareBookmarkWindowWithURL(const QString& url);
    void setupClipboard();
    void saveBookmark();
    bool canSummarizeBookmark() const;
    // The page's text, "" when it cannot be had; on the main thread, once.
    void downloadHTMLForURLString(const QString& urlString, std::function<void(const QString& html)> completion);
    void summaryForBookmarkHTML(const QString& html, const QString& urlString,
                                std::function<void(const QString& summary)> completion);
    void saveBookmarkWithURLString(const QString& urlString, const QString& summary);
    static bool responseHasError(const HttpResponse& response);
    static QString errorMessageFromResponse(const HttpResponse& response);
    // UTF-8, else ISO Latin-1.
    static QString decodePage(const QByteArray& body);
    void updateStatus(const QString& text);
    void updateErrorStatus(const QString& text);

    QString initialURL() const { return m_initialURL; }
    bool isSaving() const { return m_isSaving; }
    QLineEdit* urlField() const;
    QLabel* statusField() const;
    QLabel* warningIconView() const;
    QBProgressSpinner* progressSpinner() const;
    QPushButton* saveButton() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowDidLoad();

    std::unique_ptr<Ui::Bookmark> m_ui;
    QPointer<QWidget> m_window;
    QString m_initialURL;
    bool m_isSaving = false;
};
