/*
 * Runs a dialog that loads one bookmark, lets its tags be edited as text and posts them back.
 * window() builds the form on its first call and starts the load. Loading and saving share m_busy,
 * so just one request runs at a time, and their answers go through Dispatch::main to
 * bookmarkDidLoad() and tagsDidSave(). m_bookmark stays empty until a load succeeds, and saving is
 * refused until then.
 */
#include "library/QBEditTagsController.h"

#include <QDialog>
#include <QRegularExpression>

#include "library/QBTokenField.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "shell/helpers/NetworkMessages.h"
#include "shell/service/KRClient.h"
#include "timeline/QBProgressSpinner.h"
#include "timeline/TimelineNotifications.h"
#include "ui_EditTags.h"

QBEditTagsController::QBEditTagsController(const QString& bookmarkID) : m_bookmarkID(bookmarkID)
{
}

QBEditTagsController::~QBEditTagsController()
{
    // The QPointer is null when the dialog was never built or is already gone, and delete does
    // nothing then.
    delete m_window;
}

bool QBEditTagsController::isBookmarkID(const QString& text)
{
    // Compiled once and kept. The empty text does not match, since at least one digit is asked
    // for.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return digits.match(text).hasMatch();
}

QString QBEditTagsController::displayTags(const QString& text)
{
    return text.split(QLatin1Char(',')).join(QStringLiteral(", "));
}

QWidget* QBEditTagsController::window()
{
    if (!m_window) {
        m_window = new QDialog;
        m_ui = std::make_unique<Ui::EditTags>();
        m_ui->setupUi(m_window);
        // Closing this dialog as the last open window must not end the application.
        m_window->setAttribute(Qt::WA_QuitOnClose, false);
        // Escape and closing the sheet are Cancel; Save ends it itself.
        connect(m_window, &QDialog::rejected, this, [this] { cancel(); });
        connect(m_ui->saveButton, &QPushButton::clicked, this, [this] { update(); });
        connect(m_ui->cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
        connect(m_ui->retryButton, &QPushButton::clicked, this, [this] { fetchBookmark(); });
        m_ui->messageLabel->hide();
        m_ui->retryButton->hide();
        // Comes last because loading writes to the form's label, buttons and spinner.
        fetchBookmark();
    }
    return m_window;
}

QBTokenField* QBEditTagsController::tagsField() const
{
    // Null until window() has built the form, as for the other accessors below.
    return m_ui ? m_ui->tagsField : nullptr;
}

QPushButton* QBEditTagsController::saveButton() const
{
    return m_ui ? m_ui->saveButton : nullptr;
}

QPushButton* QBEditTagsController::retryButton() const
{
    return m_ui ? m_ui->retryButton : nullptr;
}

QLabel* QBEditTagsController::messageLabel() const
{
    return m_ui ? m_ui->messageLabel : nullptr;
}

QBProgressSpinner* QBEditTagsController::progressSpinner() const
{
    return m_ui ? m_ui->progressSpinner : nullptr;
}

// Needs the form to exist; the callers have checked m_ui or run after a request that did.
void QBEditTagsController::setBusy(bool busy)
{
    m_busy = busy;
    if (busy)
        m_ui->progressSpinner->startAnimation();
    else
        m_ui->progressSpinner->stopAnimation();
    // Saving needs the bookmark's tags to have arrived, and one request at a time.
    m_ui->saveButton->setEnabled(!busy && m_bookmark.has_value());
}

void QBEditTagsController::showFailure(const QString& text, bool retry)
{
    m_ui->messageLabel->setText(text);
    m_ui->messageLabel->show();
    // Retry loads the bookmark again, so it is offered for a failed load. A failed save is
    // repeated with Save, which setBusy(false) has enabled again.
    m_ui->retryButton->setVisible(retry);
}

// MARK: - Loading

void QBEditTagsController::fetchBookmark()
{
    // A further call while a request is running does nothing.
    if (!m_ui || m_busy)
        return;
    m_ui->messageLabel->hide();
    m_ui->retryButton->hide();
    setBusy(true);
    // The answer can arrive after the controller is gone; a QPointer turns null then, where a
    // plain pointer would dangle.
    QPointer<QBEditTagsController> self(this);
    KRClient::withFormat(QStringLiteral("/posts/bookmarks/%1"), m_bookmarkID)
        .getWithCompletion([self](const HttpResponse& response) {
            Dispatch::main(self, [self, response] { self->bookmarkDidLoad(response); });
        });
}

void QBEditTagsController::bookmarkDidLoad(const HttpResponse& response)
{
    const std::optional<QBBookmark> bookmark =
        response.succeeded() ? QBBookmark::fromAnswer(response.parsed) : std::nullopt;
    if (bookmark) {
        m_bookmark = bookmark;
        m_ui->tagsField->setText(bookmark->flatTags);
        m_ui->tagsField->end(false);
    }
    // Must follow the storing of m_bookmark, which setBusy() reads to decide whether Save is
    // enabled. After a failed first load Save stays disabled.
    setBusy(false);
    if (!bookmark) {
        // An answer can succeed and still not be readable as a bookmark; that case has no network
        // error to report and gets its own text.
        const QString reason = response.succeeded() ? QStringLiteral("The service did not send this bookmark.")
                                                     : qb_networkMessageWithResponse(response);
        showFailure(QStringLiteral("Could not load the tags. %1").arg(reason), true);
    }
}

// MARK: - Saving

void QBEditTagsController::update()
{
    // The m_bookmark check also covers calls that do not come from the Save button, which is
    // disabled without it.
    if (!m_ui || m_busy || !m_bookmark)
        return;
    // Read once and carried along to tagsDidSave(), so the tags announced are those sent even if
    // the field is edited meanwhile.
    const QString tags = m_ui->tagsField->text();
    m_ui->messageLabel->hide();
    m_ui->retryButton->hide();
    setBusy(true);
    QPointer<QBEditTagsController> self(this);
    KRClient::withFormat(QStringLiteral("/posts/bookmarks/%1"), m_bookmarkID)
        .postWithParams({{QStringLiteral("tags"), tags}}, [self, tags](const HttpResponse& response) {
            Dispatch::main(self, [self, response, tags] { self->tagsDidSave(response, tags); });
        });
}

void QBEditTagsController::tagsDidSave(const HttpResponse& response, const QString& sent)
{
    // Before the outcome is looked at, so that a failure leaves the form ready for another try.
    setBusy(false);
    if (!response.succeeded()) {
        // The sheet stays, with what was typed, and the page keeps its tags.
        showFailure(QStringLiteral("Could not save the tags. %1").arg(qb_networkMessageWithResponse(response)), false);
        return;
    }
    NotificationCenter::defaultCenter().post(TimelineNotifications::TagsDidUpdate, this,
                                             {{TimelineNotifications::KeyID, m_bookmarkID},
                                              {TimelineNotifications::KeyTags, displayTags(sent)}});
    // Accepted does not emit rejected(), so cancel() is not run by a save.
    m_window->done(QDialog::Accepted);
}

void QBEditTagsController::cancel()
{
    // done() hides the dialog and then emits rejected(), which calls cancel() again; the
    // visibility check ends that second call.
    if (m_window && m_window->isVisible())
        m_window->done(QDialog::Rejected);
}
