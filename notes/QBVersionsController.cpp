/*
 * Fetches a note's versions, lists them and sends the chosen one back as the note's text. Answers
 * are worked out in the request's completion, and their results are handed to the main thread,
 * which alone touches the widgets and members. m_loading and m_restoring record the requests under
 * way and drive the spinner and the Restore button. Row i of the table stands for m_versions[i],
 * which selectionChanged() and restore() rely on.
 */
#include "notes/QBVersionsController.h"

#include <QListWidget>
#include <QPointer>

#include "notes/QBNotesNotifications.h"
#include "notes/QBNotesOutbox.h"
#include "notes/QBVersionCell.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "shell/helpers/NetworkMessages.h"
#include "shell/service/KRClient.h"
#include "ui_VersionsWindow.h"

QBVersionsController::QBVersionsController(const QBNote& note, const QString& secretKey, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::VersionsWindow>()), m_note(note), m_secretKey(secretKey)
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("VersionsWindow"));
    // Stays off until selectionChanged() finds a restorable row.
    m_ui->restoreButton->setEnabled(false);
    m_ui->statusField->hide();
    connect(m_ui->restoreButton, &QPushButton::clicked, this, &QBVersionsController::restore);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QBVersionsController::cancel);
    connect(m_ui->tableView, &QListWidget::itemSelectionChanged, this, &QBVersionsController::selectionChanged);
    fetchVersions();
}

QBVersionsController::~QBVersionsController() = default;

QListWidget* QBVersionsController::tableView() const
{
    return m_ui->tableView;
}

QPushButton* QBVersionsController::restoreButton() const
{
    return m_ui->restoreButton;
}

QString QBVersionsController::statusText() const
{
    // isHidden() tells whether the label itself was hidden; isVisible() would also be false while
    // the sheet is not on screen, and the text would be lost.
    return m_ui->statusField->isHidden() ? QString() : m_ui->statusField->text();
}

QString QBVersionsController::encryptionFailureText()
{
    return QStringLiteral("The version could not be encrypted. Check your notes key.");
}

void QBVersionsController::fetchVersions()
{
    // A note without an id has no versions to ask for: the list stays empty and no request is
    // made.
    if (!m_note.noteID)
        return;
    m_loading = true;
    updateSpinner();
    const QPointer<QBVersionsController> self(this);
    // The completion runs off the main thread, so it gets its own copies of the note and key and
    // does not read the members.
    const QBNote note = m_note;
    const QString secretKey = m_secretKey;
    KRClient::withFormat(QStringLiteral("/notes/%1/versions"), *m_note.noteID)
        .getWithCompletion([self, note, secretKey](const HttpResponse& response) {
            // Opening the versions is crypto work: done here, off the main thread.
            const QList<QBVersion> versions = QBVersion::versionsFromAnswer(response.parsed, note, secretKey);
            // The list is replaced whether or not the request succeeded, so after a failed fetch
            // the old versions are not kept beside the failure text.
            const QString failure = response.succeeded() ? QString() : qb_networkMessageWithResponse(response);
            Dispatch::main(self, [self, versions, failure] {
                self->m_loading = false;
                // Set before reloadTable(), which builds the rows from m_versions.
                self->m_versions = versions;
                self->reloadTable();
                self->updateSpinner();
                if (!failure.isEmpty())
                    self->showStatus(failure);
            });
        });
}

void QBVersionsController::reloadTable()
{
    m_ui->tableView->clear();
    for (const QBVersion& version : std::as_const(m_versions)) {
        // Built with the table as its parent, the item is appended at once, which keeps the rows
        // in the order of m_versions.
        auto* item = new QListWidgetItem(m_ui->tableView);
        auto* cell = new QBVersionCell;
        cell->setupWithVersion(version);
        // An unreadable row is still listed but cannot be selected, so it cannot be restored.
        if (version.isUnreadable)
            item->setFlags(item->flags() & ~Qt::ItemIsSelectable);
        item->setSizeHint(cell->sizeHint());
        // The table takes ownership of the cell and deletes it with the row.
        m_ui->tableView->setItemWidget(item, cell);
    }
    // Called by hand, so that the button fits the new rows even if no selection signal came.
    selectionChanged();
}

void QBVersionsController::selectionChanged()
{
    const int row = m_ui->tableView->currentRow();
    // The current row need not be selected, as with an unreadable one, so both are asked. The
    // bounds come first because item(row) is null outside the table.
    const bool selected = row >= 0 && row < m_versions.size() && m_ui->tableView->item(row)->isSelected();
    for (int i = 0; i < m_ui->tableView->count(); ++i) {
        if (auto* cell = qobject_cast<QBVersionCell*>(m_ui->tableView->itemWidget(m_ui->tableView->item(i))))
            cell->setSelected(m_ui->tableView->item(i)->isSelected());
    }
    // `selected` guards at(row): with no row chosen, the index is never used.
    m_ui->restoreButton->setEnabled(selected && !m_versions.at(row).isUnreadable && !m_restoring);
}

void QBVersionsController::restore()
{
    const int row = m_ui->tableView->currentRow();
    // restore() is public and can be called without the button, so it repeats the button's
    // conditions.
    if (m_restoring || row < 0 || row >= m_versions.size() || !m_ui->tableView->item(row)->isSelected()
        || !m_note.noteID)
        return;
    const QBVersion version = m_versions.at(row);
    if (version.isUnreadable)
        return;
    // Works on a copy, so m_note keeps its text and flags if the restore is refused.
    QBNote restored = m_note;
    restored.text = version.text;
    restored.isSharing = false;
    restored.isUnsharing = false;
    const std::optional<QVariantMap> form = QBNotesOutbox::sendForm(restored, m_secretKey);
    // Nothing was sent and m_restoring is not yet set, so the user can choose again at once.
    if (!form) {
        showStatus(encryptionFailureText());
        return;
    }
    // Also read by selectionChanged(), so choosing another row during the request does not turn
    // the button on again.
    m_restoring = true;
    m_ui->restoreButton->setEnabled(false);
    m_ui->statusField->hide();
    updateSpinner();
    const QPointer<QBVersionsController> self(this);
    KRClient::withPath(QStringLiteral("/notes")).postWithParams(*form, [self](const HttpResponse& response) {
        const bool accepted = QBNotesOutbox::isSuccessfulAnswer(response, true);
        const QString failure = accepted ? QString() : QBNotesOutbox::failureTextForAnswer(response);
        // Unlike in fetchVersions(), the sheet is not passed as context: the refresh has to be
        // posted even if it is gone, and `self` is checked only after that.
        Dispatch::main([self, accepted, failure] {
            // The note changed on the service: the pane shows it again, also
            // when the sheet was cancelled meanwhile.
            if (accepted)
                NotificationCenter::defaultCenter().post(QBNotesNotifications::RefreshNotes, self.data());
            if (!self)
                return;
            self->m_restoring = false;
            self->updateSpinner();
            if (accepted) {
                self->done(Restored);
                return;
            }
            self->showStatus(failure);
            // Comes after m_restoring was cleared, so the button is enabled again for a row still
            // selected.
            self->selectionChanged();
        });
    });
}

void QBVersionsController::cancel()
{
    // A restore already sent is not called back; its answer still posts the refresh.
    done(Cancelled);
}

void QBVersionsController::showStatus(const QString& text)
{
    m_ui->statusField->setText(text);
    m_ui->statusField->show();
}

void QBVersionsController::updateSpinner()
{
    // Both requests share one spinner: when the fetch ends during a restore, it keeps turning.
    // Callers set their flag before calling.
    if (m_loading || m_restoring)
        m_ui->progressSpinner->startAnimation();
    else
        m_ui->progressSpinner->stopAnimation();
}
