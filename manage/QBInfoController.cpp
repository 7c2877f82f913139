/*
 * Shows the address and description of one upload and lets the user copy, edit and save the
 * description. setup() and the UpdateInfo notification both end in setupWithURL, which stores the
 * values and fills the fields. Editing swaps the label for a text box, and the update button's
 * visibility records that it is going on. The window may move on while a save is out, so the
 * answer is compared with the current state before it changes anything shown.
 */
#include "manage/QBInfoController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "editor/KRMediaEndpoint.h"
#include "manage/UploadsNotifications.h"
#include "platform/Alerts.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "shell/helpers/NetworkMessages.h"
#include "shell/views/KRBlogsController.h"
#include "timeline/QBProgressSpinner.h"

#include "ui_Info.h"

namespace {

// Removes every double quote, not just an outer pair: a "red" car becomes a red car.
QString withoutQuotes(QString text)
{
    text.remove(QLatin1Char('"'));
    return text;
}

// Both are needed: an answer must have arrived, and its status must lie in 200 to 299. So 204
// counts as saved, 302 and 404 do not.
bool wasSuccessful(const HttpResponse& response)
{
    return response.succeeded() && response.statusCode >= 200 && response.statusCode <= 299;
}

} // namespace

QBInfoController::QBInfoController() = default;

QBInfoController::~QBInfoController()
{
    // The window has no parent to delete it. The pointer is null if it was never built or is
    // already gone.
    delete m_window;
}

// Answers for its own kind of window and hands other kinds to `next`; null when there is none.
KRToolWindow::Factory QBInfoController::toolWindowFactory(Factory next)
{
    return [next](const QString& kind, const QVariantMap& arguments) -> std::unique_ptr<KRToolWindow> {
        if (kind == KRToolWindows::Info)
            return std::make_unique<QBInfoController>();
        return next ? next(kind, arguments) : nullptr;
    };
}

QWidget* QBInfoController::window()
{
    if (!m_window) {
        m_window = new QWidget;
        m_ui = std::make_unique<Ui::Info>();
        m_ui->setupUi(m_window);
        // Closing this window does not end the application, nor does leaving it open keep the
        // application running.
        m_window->setAttribute(Qt::WA_QuitOnClose, false);
        windowDidLoad();
    }
    return m_window;
}

// These accessors give null until window() has built the widgets.
QLineEdit* QBInfoController::urlField() const { return m_ui ? m_ui->urlField : nullptr; }
QLabel* QBInfoController::textField() const { return m_ui ? m_ui->textField : nullptr; }
QPlainTextEdit* QBInfoController::editableTextField() const { return m_ui ? m_ui->editableTextField : nullptr; }
QPushButton* QBInfoController::textCopyButton() const { return m_ui ? m_ui->textCopyButton : nullptr; }
QPushButton* QBInfoController::textEditButton() const { return m_ui ? m_ui->textEditButton : nullptr; }
QPushButton* QBInfoController::cancelButton() const { return m_ui ? m_ui->cancelButton : nullptr; }
QPushButton* QBInfoController::updateButton() const { return m_ui ? m_ui->updateButton : nullptr; }
QBProgressSpinner* QBInfoController::progressSpinner() const { return m_ui ? m_ui->progressSpinner : nullptr; }

void QBInfoController::windowDidLoad()
{
    connect(m_ui->textCopyButton, &QPushButton::clicked, this, [this] { copyText(); });
    connect(m_ui->textEditButton, &QPushButton::clicked, this, [this] { editText(); });
    connect(m_ui->cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    connect(m_ui->updateButton, &QPushButton::clicked, this, [this] { update(); });
    // hideEditing shows the edit button in any case, so setupFields comes second and hides it
    // again when there is no text.
    hideEditing();
    setupFields();
    NotificationCenter::defaultCenter().addObserver(this, UploadsNotifications::UpdateInfo,
                                                    [this](const Notification& n) { updateInfo(n.userInfo); });
}

void QBInfoController::setup(const QVariantMap& arguments)
{
    setupWithURL(arguments.value(KRToolWindows::KeyURL).toString(), arguments.value(KRToolWindows::KeyText).toString(),
                 arguments.value(KRToolWindows::KeyAI).toBool());
}

void QBInfoController::setupWithURL(const QString& url, const QString& text, bool isAI)
{
    // Builds the widgets first, so that setupFields finds them.
    window();
    m_url = url;
    m_text = withoutQuotes(text);
    m_isAI = isAI;
    setupFields();
}

QString QBInfoController::displayedText(const QString& text, bool isAI)
{
    // The mark is added for display only; m_text stays without it, so neither copying nor editing
    // picks it up.
    return isAI ? QStringLiteral("🤖 %1").arg(text) : text;
}

void QBInfoController::setupFields()
{
    if (!m_ui)
        return;
    m_ui->urlField->setText(m_url);
    // Shows a long address from its beginning instead of its end.
    m_ui->urlField->setCursorPosition(0);
    const bool hasText = !m_text.isEmpty();
    m_ui->textField->setText(hasText ? displayedText(m_text, m_isAI) : QString());
    m_ui->textCopyButton->setVisible(hasText);
    m_ui->textEditButton->setVisible(hasText);
    // Takes back the "Copied" that copyText leaves on the button.
    m_ui->textCopyButton->setText(QStringLiteral("Copy Text"));
}

bool QBInfoController::isEditing() const
{
    // isHidden() tells whether the button itself was hidden, so the answer is right even while the
    // whole window is not on screen.
    return m_ui && !m_ui->updateButton->isHidden();
}

void QBInfoController::updateInfo(const QVariantMap& userInfo)
{
    const QString url = userInfo.value(KRToolWindows::KeyURL).toString();
    // A background update may only freshen the file already shown, and not while the user is
    // typing. One for another address, or during an edit, is ignored, while a choice by the user
    // goes through.
    if (userInfo.value(UploadsNotifications::KeyBackgroundUpdate).toBool() && (url != m_url || isEditing()))
        return;
    // Another file, or the same one chosen again: an edit in progress ends unsaved.
    hideEditing();
    setupWithURL(url, userInfo.value(KRToolWindows::KeyText).toString(), userInfo.value(KRToolWindows::KeyAI).toBool());
}

void QBInfoController::copyText()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_text);
    if (m_ui)
        m_ui->textCopyButton->setText(QStringLiteral("Copied"));
}

void QBInfoController::editText()
{
    showEditing();
}

void QBInfoController::showEditing()
{
    window();
    m_ui->editableTextField->setPlainText(m_text);
    // The box is 10 pixels taller than the label it replaces, and at least 50: a label of 25 gives
    // 50, one of 100 gives 110. The label is measured before it is hidden.
    m_ui->editableTextField->setFixedHeight(std::max(m_ui->textField->height(), 40) + 10);
    m_ui->textEditButton->hide();
    m_ui->textField->hide();
    m_ui->cancelButton->show();
    m_ui->updateButton->show();
    m_ui->editableTextField->show();
    m_ui->editableTextField->setFocus();
}

void QBInfoController::hideEditing()
{
    if (!m_ui)
        return;
    // Leaving the edit also gives up a save still out: finishUpdate then finds no save going on
    // and leaves the fields alone.
    m_isSaving = false;
    m_ui->progressSpinner->stopAnimation();
    m_ui->textEditButton->show();
    m_ui->textField->show();
    m_ui->cancelButton->hide();
    m_ui->updateButton->hide();
    m_ui->editableTextField->hide();
}

void QBInfoController::cancel()
{
    hideEditing();
}

void QBInfoController::update()
{
    // A second click while a save is out does nothing.
    if (!isEditing() || m_isSaving)
        return;
    m_isSaving = true;
    m_ui->progressSpinner->startAnimation();
    // The number tells this save from a later one of the same file.
    const quint64 save = m_saves.next();
    // Address and text are fixed now, since both may have changed by the time the answer arrives.
    const QString url = m_url;
    const QString text = m_ui->editableTextField->toPlainText();
    QPointer<QBInfoController> self(this);
    KRMediaEndpoint::updateDescription(url, text, KRBlogsController::currentDestinationUID(),
                                       [self, save, url, text](const HttpResponse& response) {
                                           Dispatch::main(self, [self, save, url, text, response] {
                                               self->finishUpdate(save, url, text, response);
                                           });
                                       });
}

void QBInfoController::finishUpdate(quint64 save, const QString& url, const QString& text,
                                    const HttpResponse& response)
{
    const bool succeeded = wasSuccessful(response);
    // The window moved on to another file, left editing, or started another save
    // while this one was out: the answer must not land on what it shows now.
    const bool stillSaving = m_saves.isCurrent(save) && m_isSaving && url == m_url && isEditing();
    // The number matters when the user cancels, edits the same file again and saves: address,
    // editing and saving all match, and it alone shows that the first answer is not the one
    // awaited.
    if (stillSaving) {
        m_isSaving = false;
        m_ui->progressSpinner->stopAnimation();
    }
    if (!succeeded) {
        // Nobody is waiting for this save any more, so its failure is not reported.
        if (!stillSaving)
            return;
        // Still editing with the typed text, so the user may try again or cancel.
        Alerts::Request request;
        request.title = QStringLiteral("Description Not Saved");
        // The service's own reason is preferred; a general message stands in when it gave none.
        const QString reason = qb_serviceFailureMessage(response);
        request.message = QStringLiteral("The description was not saved. %1")
                              .arg(reason.isEmpty() ? qb_generalFailureMessage() : reason);
        request.window = m_window;
        Alerts::show(request);
        return;
    }
    if (stillSaving) {
        // Goes through the same removal of quotes as text set from outside.
        m_text = withoutQuotes(text);
        // The user has now saved this text, so the mark for AI text goes.
        m_isAI = false;
        setupFields();
        hideEditing();
    }
    // Posted for a success even if the window has moved on, because the description on the service
    // did change. For the save just finished here, editing has already ended, so a background
    // update that follows is not turned away.
    NotificationCenter::defaultCenter().post(UploadsNotifications::UploadDidUpdate, this);
}
