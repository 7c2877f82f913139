/*
 * Sends what waits in the outbox before a quit or an account change, then asks only if something
 * is still unsent. sendPendingEdits does the sending and reports once, at the latest when
 * kLeaveTimeoutMs is over. askUnlessAllSent builds the question on that answer, and the two
 * confirm functions differ in their texts and in whether other accounts' saved edits count. A
 * callback can run inside the call itself when nothing waits, so callers must have their state
 * ready first.
 */
#include "notes/QBNotesLeaving.h"

#include <QPointer>
#include <QWidget>

#include "notes/QBNotesModel.h"
#include "notes/QBNotesOutbox.h"
#include "notes/QBNotesOutboxFile.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"

QBNotesLeaving::QBNotesLeaving(QBNotesModel* model) : QObject(model), m_model(model) {}

void QBNotesLeaving::sendPendingEdits(std::function<void(bool allSent)> done)
{
    if (!m_model->hasUnsentNotes()) {
        done(true);
        return;
    }
    QBNotesOutbox* outbox = m_model->m_outbox;
    outbox->sendDue(true);
    // With no send under way no idle signal will come, so the answer is given here: true only if
    // nothing waits any more.
    if (!outbox->isSending()) {
        done(!outbox->hasWaitingNotes());
        return;
    }
    struct Flush
    {
        bool finished = false;
        int rounds = 0;
        QMetaObject::Connection connection;
    };
    // The two lambdas and the timer share this state, so it must outlive the call.
    auto flush = std::make_shared<Flush>();
    const QPointer<QBNotesOutbox> guarded(outbox);
    const auto finish = [flush, done](bool allSent) {
        // Either the idle signal or the timer gets here first; the flag makes the later one do
        // nothing, so done runs once.
        if (flush->finished)
            return;
        flush->finished = true;
        QObject::disconnect(flush->connection);
        done(allSent);
    };
    // If edits are made during every send, the first idle takes rounds from 0 to 1 and the second
    // from 1 to 2, each sending again; the third finds 2 and reports false.
    flush->connection = connect(outbox, &QBNotesOutbox::idle, this, [guarded, flush, finish] {
        // Edits made while their note was on its way go too, a bounded number of
        // times; a note the service just refused is not tried again at once.
        if (guarded->hasWaitingNotes() && flush->rounds++ < 2) {
            guarded->sendDue();
            if (guarded->isSending())
                return;
        }
        finish(!guarded->hasWaitingNotes());
    });
    Clock::current().schedule(QBNotesModel::kLeaveTimeoutMs, this, [finish] { finish(false); });
}

void QBNotesLeaving::confirmQuit(std::function<void(bool quit)> done)
{
    askUnlessAllSent(
        QStringLiteral("Quit Without Sending Your Notes?"),
        QStringLiteral("Some changes to your notes have not reached Quillby yet. They are kept on "
                       "this computer and sent the next time you open Quillby."),
        QStringLiteral("Some changes to your notes have not reached Quillby yet. If you quit now, "
                       "they are lost."),
        QStringLiteral("Quit"), false, std::move(done));
}

void QBNotesLeaving::confirmAccountChange(KRAccountChange change, std::function<void(bool proceed)> done)
{
    if (change == KRAccountChange::SignOut) {
        // Signing out removes every account's saved edits: those of the other
        // accounts count too.
        const QString lost =
            QStringLiteral("Some changes to your notes have not reached Quillby yet. If you sign "
                           "out now, they are lost.");
        // The same text goes in twice because the choice between kept and lost looks at the
        // current account's outbox alone, and a sign-out loses the saved edits either way.
        askUnlessAllSent(QStringLiteral("Sign Out Without Sending Your Notes?"), lost, lost,
                         QStringLiteral("Sign Out"), true, std::move(done));
        return;
    }
    askUnlessAllSent(
        QStringLiteral("Switch Accounts Without Sending Your Notes?"),
        QStringLiteral("Some changes to your notes have not reached Quillby yet. They are kept on "
                       "this computer and sent when you use @%1 again.")
            .arg(m_model->m_username),
        QStringLiteral("Some changes to your notes have not reached Quillby yet. If you switch "
                       "accounts now, they are lost."),
        QStringLiteral("Switch"), false, std::move(done));
}

void QBNotesLeaving::askUnlessAllSent(const QString& title, const QString& keptMessage,
                                      const QString& lostMessage, const QString& button, bool othersCount,
                                      std::function<void(bool proceed)> done)
{
    const QPointer<QBNotesLeaving> self(this);
    sendPendingEdits([self, title, keptMessage, lostMessage, button, othersCount, done](bool allSent) {
        if (!self) {
            done(true);
            return;
        }
        const bool othersWait = othersCount && QBNotesOutboxFile::hasSavedEdits(self->m_model->m_username);
        if (allSent && !othersWait) {
            done(true);
            return;
        }
        Alerts::Request request;
        request.title = title;
        request.message = self->m_model->wouldLoseUnsentNotes() ? lostMessage : keptMessage;
        request.buttons = {button, QStringLiteral("Cancel")};
        // Return keeps the notes: leaving them is chosen, never fallen into.
        request.defaultButton = 1;
        request.window = self->m_model->m_alertWindow;
        Alerts::current().present(request, [self, done](int response) {
            // Cancel and every other response leave the program or the account as it is; only the
            // first button goes on.
            if (response != Alerts::kFirstButton) {
                done(false);
                return;
            }
            // What goes unsent is on the disk before the program or the account goes.
            if (self && self->m_model->m_outbox)
                self->m_model->m_outbox->whenSaved([done] { done(true); });
            else
                done(true);
        });
    });
}
