/*
 * Saves a web address as a bookmark with a POST to "/micropub", adding a one-sentence summary when
 * one can be made. saveBookmark() starts the chain: it posts at once, or first downloads the page,
 * takes out its text and prompts the local model, each step handing its result to the next through
 * a callback. An empty string means "no result" all along the chain, so a failed step costs the
 * summary and not the bookmark. The widgets exist only after the first call of window(), and
 * m_isSaving bars a second save until the answer arrives or the window is prepared again.
 */
#include "library/KRBookmarkController.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QLoggingCategory>
#include <QStringDecoder>
#include <QStyle>
#include <QUrl>

#include "library/QBBookmarkReadability.h"
#include "library/QBBookmarksNotifications.h"
#include "platform/Dispatch.h"
#include "platform/HttpClient.h"
#include "platform/NotificationCenter.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/NetworkMessages.h"
#include "shell/seams/KRLocalModel.h"
#include "shell/service/KRClient.h"
#include "timeline/QBProgressSpinner.h"
#include "ui_Bookmark.h"

Q_LOGGING_CATEGORY(lcBookmark, "quillby.bookmarks.new")

namespace {

// The closing blank line parts the instruction from the page text, which is appended directly.
const QString kSummaryPrompt = QStringLiteral(
    "Summarize the following text in one short sentence. Do not start the summary with the text \"The author\" or "
    "\"The writer\" or \"The speaker\".\n\n");

// Gives an empty string for a missing key and for a value of another type, so a number under
// "error" makes the caller fall through to its next source.
QString nonEmptyText(const QVariantMap& map, const QString& key)
{
    const QVariant value = map.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

KRBookmarkController::KRBookmarkController() = default;

KRBookmarkController::KRBookmarkController(const QString& url) : m_initialURL(url) {}

KRBookmarkController::~KRBookmarkController()
{
    // The window has no parent, so nothing else here frees it. m_window is a QPointer: had the
    // window been destroyed already, it would be null and the delete would do nothing.
    delete m_window;
}

KRToolWindow::Factory KRBookmarkController::toolWindowFactory(KRToolWindow::Factory fallback)
{
    // The returned factory keeps its own copy of the fallback, so factories can be chained. An
    // unknown kind with no fallback gives null.
    return [fallback](const QString& kind, const QVariantMap& arguments) -> std::unique_ptr<KRToolWindow> {
        if (kind == KRToolWindows::Bookmark) {
            const QString url = arguments.value(KRToolWindows::KeyURL).toString();
            return url.isEmpty() ? std::make_unique<KRBookmarkController>()
                                 : std::make_unique<KRBookmarkController>(url);
        }
        return fallback ? fallback(kind, arguments) : nullptr;
    };
}

QWidget* KRBookmarkController::window()
{
    if (!m_window) {
        m_window = new QWidget;
        m_ui = std::make_unique<Ui::Bookmark>();
        m_ui->setupUi(m_window);
        connect(m_ui->saveButton, &QPushButton::clicked, this, [this] { saveBookmark(); });
        connect(m_ui->urlField, &QLineEdit::returnPressed, this, [this] { saveBookmark(); });
        const int size = m_window->style()->pixelMetric(QStyle::PM_SmallIconSize);
        m_ui->warningIconView->setPixmap(m_window->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(size));
        // Every opening starts afresh.
        m_window->installEventFilter(this);
        windowDidLoad();
        // This calls window() again, which returns at once because m_window is already set. Were
        // it set only after this call, the two would recurse without end.
        prepareBookmarkWindowWithURL(m_initialURL);
    }
    return m_window;
}

bool KRBookmarkController::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only watched, not consumed: the base class returns false, so the window still
    // handles its own Show.
    if (watched == m_window && event->type() == QEvent::Show)
        prepareBookmarkWindowWithURL(m_initialURL);
    return QObject::eventFilter(watched, event);
}

void KRBookmarkController::windowDidLoad()
{
    m_ui->statusField->hide();
    m_ui->warningIconView->hide();
}

void KRBookmarkController::setup(const QVariantMap& arguments)
{
    const QString url = arguments.value(KRToolWindows::KeyURL).toString();
    // Arguments without an address change nothing, so an address from an earlier opening is kept.
    if (url.isEmpty())
        return;
    m_initialURL = url;
    window();
    prepareBookmarkWindowWithURL(url);
}

void KRBookmarkController::showBookmarkWindow()
{
    window();
    // Needed for a window that is already visible: show() then sends no Show event, and the event
    // filter would not reset the fields.
    prepareBookmarkWindowWithURL(m_initialURL);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void KRBookmarkController::showBookmarkWindowWithURL(const QString& url)
{
    // Unlike in setup(), an empty address is stored too, and the preparation then turns to the
    // clipboard.
    m_initialURL = url;
    showBookmarkWindow();
}

void KRBookmarkController::prepareBookmarkWindowWithURL(const QString& url)
{
    window();
    m_isSaving = false;
    m_ui->progressSpinner->stopAnimation();
    m_ui->statusField->clear();
    m_ui->statusField->hide();
    m_ui->warningIconView->hide();
    if (!url.isEmpty()) {
        m_ui->urlField->setText(url);
    } else {
        // Cleared first because setupClipboard() writes only when the clipboard text fits;
        // otherwise the last address would stay in the field.
        m_ui->urlField->clear();
        setupClipboard();
    }
}

void KRBookmarkController::setupClipboard()
{
    const QString text = QApplication::clipboard()->text();
    // Case-sensitive, and https addresses begin with "http" too.
    if (!text.isEmpty() && text.startsWith(QLatin1String("http")))
        m_ui->urlField->setText(text);
}

// Asked twice in one save, before the download and again before summarising, because the setting
// or the model may change while the page loads.
bool KRBookmarkController::canSummarizeBookmark() const
{
    return KRSettings::boolForKey(SettingsKeys::IsUsingAI) && KRLocalModel::current().isLocalModelAvailable();
}

void KRBookmarkController::saveBookmark()
{
    // The button and the Return key both lead here; a second press during a save does nothing.
    if (m_isSaving)
        return;
    window();
    m_isSaving = true;
    m_ui->progressSpinner->startAnimation();
    // Read once and passed along the chain, so editing the field during the download does not
    // change which address is posted.
    const QString urlString = m_ui->urlField->text();
    if (!canSummarizeBookmark()) {
        saveBookmarkWithURLString(urlString, QString());
        return;
    }
    updateStatus(QStringLiteral("Downloading page..."));
    // The callbacks may run after the controller is gone. The chain then ends without posting.
    QPointer<KRBookmarkController> self(this);
    downloadHTMLForURLString(urlString, [self, urlString](const QString& html) {
        if (!self)
            return;
        self->summaryForBookmarkHTML(html, urlString, [self, urlString](const QString& summary) {
            if (self)
                self->saveBookmarkWithURLString(urlString, summary);
        });
    });
}

QString KRBookmarkController::decodePage(const QByteArray& body)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    // UTF-8 has to be tried first, since Latin-1 accepts any byte and would never report an error.
    // The bytes C3 A9 decode as "é" here; a lone E9 is invalid UTF-8 and becomes "é" through the
    // Latin-1 fallback. hasError() means something only after this assignment, which is what runs
    // the decoding.
    const QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(body);
}

void KRBookmarkController::downloadHTMLForURLString(const QString& urlString,
                                                    std::function<void(const QString& html)> completion)
{
    const QUrl url(urlString, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only web pages: no files, no other schemes.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // Here the completion runs before the method returns, while a fetched page comes later. An
        // address typed as "example.com" has neither scheme nor host and ends here, so it is
        // posted without a summary.
        completion(QString());
        return;
    }
    HttpRequest request(QStringLiteral("GET"), url.toString(QUrl::FullyEncoded));
    request.setTimeoutMs(kPageTimeoutMs);
    request.setMaximumBodySize(kMaximumPageBytes);
    request.setUsesCookies(false);
    request.setHeaderField(QStringLiteral("Cache-Control"), QStringLiteral("no-cache"));
    QPointer<KRBookmarkController> self(this);
    HttpClient::shared().execute(request, [self, urlString, completion](const HttpResponse& response) {
        // An error page with a body is used like any page.
        const bool usable = response.hasResponse && !(response.error && response.error->isTransportFailure())
                            && !response.data.isEmpty();
        // Stays empty when the page is unusable. The completion is still called with it, so the
        // save goes on.
        QString html;
        if (usable) {
            html = decodePage(response.data);
        } else {
            const QString reason = response.error ? response.error->description : QStringLiteral("empty page");
            qCInfo(lcBookmark).noquote() << QStringLiteral("Error downloading bookmark HTML %1: %2").arg(urlString, reason);
        }
        Dispatch::main(self, [completion, html] { completion(html); });
    });
}

void KRBookmarkController::summaryForBookmarkHTML(const QString& html, const QString& urlString,
                                                  std::function<void(const QString& summary)> completion)
{
    if (html.isEmpty() || !canSummarizeBookmark()) {
        completion(QString());
        return;
    }
    updateStatus(QStringLiteral("Summarizing text..."));
    QBBookmarkReadability::textContentFromHTML(html, urlString, [completion](const QString& text) {
        // Without article text the model is not asked at all.
        if (text.isEmpty()) {
            completion(QString());
            return;
        }
        KRLocalModel::current().runPrompt(kSummaryPrompt + text, [completion](const QString& answer) {
            // An answer of nothing but white space becomes empty here, and then no "summary"
            // parameter is sent.
            completion(answer.trimmed());
        });
    });
}

void KRBookmarkController::saveBookmarkWithURLString(const QString& urlString, const QString& summary)
{
    updateStatus(QStringLiteral("Bookmarking..."));
    QVariantMap params{{QStringLiteral("h"), QStringLiteral("entry")},
                       {QStringLiteral("content"), QString(QLatin1String(""))},
                       {QStringLiteral("bookmark-of"), urlString}};
    if (!summary.isEmpty())
        params.insert(QStringLiteral("summary"), summary);
    QPointer<KRBookmarkController> self(this);
    KRClient::withPath(QStringLiteral("/micropub")).postWithParams(params, [self](const HttpResponse& response) {
        const bool failed = responseHasError(response);
        const QString message = failed ? errorMessageFromResponse(response) : QString();
        Dispatch::main(self, [self, failed, message] {
            // Cleared for both outcomes. After a failure the window stays open with the address in
            // its field, so the user can save again; after a success the notice goes out before
            // the window closes.
            self->m_isSaving = false;
            self->m_ui->progressSpinner->stopAnimation();
            if (failed) {
                self->updateErrorStatus(message);
                return;
            }
            NotificationCenter::defaultCenter().post(QBBookmarksNotifications::BookmarkWasAdded, self);
            self->m_window->close();
        });
    });
}

// A successful HTTP status is not enough: an answer such as {"error": "invalid_request"} counts as
// failed whatever its status. An answer that is not a map fails only through response.error.
bool KRBookmarkController::responseHasError(const HttpResponse& response)
{
    if (response.error)
        return true;
    return response.parsed.typeId() == QMetaType::QVariantMap
           && response.parsedMap().contains(QStringLiteral("error"));
}

// Picks the most telling text at hand. The parsed answer is used, or the error's own body when
// that is empty; {"error": "x", "error_description": "Bad address"} gives "Bad address", and
// without the description "x". Failing both, the network message is used, and the fixed sentence
// when there is no response.error either.
QString KRBookmarkController::errorMessageFromResponse(const HttpResponse& response)
{
    QVariantMap answer = response.parsedMap();
    if (answer.isEmpty() && response.error && response.error->body.typeId() == QMetaType::QVariantMap)
        answer = response.error->body.toMap();
    const QString description = nonEmptyText(answer, QStringLiteral("error_description"));
    if (!description.isEmpty())
        return description;
    const QString error = nonEmptyText(answer, QStringLiteral("error"));
    if (!error.isEmpty())
        return error;
    if (response.error)
        return qb_networkMessageWithResponse(response);
    return QStringLiteral("Could not save bookmark.");
}

void KRBookmarkController::updateStatus(const QString& text)
{
    window();
    m_ui->statusField->setText(text);
    m_ui->statusField->show();
    // Takes away the warning left by an earlier failed save once a new one reports progress.
    m_ui->warningIconView->hide();
}

void KRBookmarkController::updateErrorStatus(const QString& text)
{
    window();
    m_ui->statusField->setText(text);
    m_ui->statusField->show();
    m_ui->warningIconView->show();
}

// This and the accessors below return null until window() has built the widgets.
QLineEdit* KRBookmarkController::urlField() const
{
    return m_ui ? m_ui->urlField : nullptr;
}

QLabel* KRBookmarkController::statusField() const
{
    return m_ui ? m_ui->statusField : nullptr;
}

QLabel* KRBookmarkController::warningIconView() const
{
    return m_ui ? m_ui->warningIconView : nullptr;
}

QBProgressSpinner* KRBookmarkController::progressSpinner() const
{
    return m_ui ? m_ui->progressSpinner : nullptr;
}

QPushButton* KRBookmarkController::saveButton() const
{
    return m_ui ? m_ui->saveButton : nullptr;
}
