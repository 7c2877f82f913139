#pragma once

#include <memory>

#include <QCoreApplication>
#include <QList>
#include <QString>

#include "notes/QBNote.h"

class QBNotesKeychain;

// The line above the list that offers another key for the notes that did not
// open with the notes key, and what a key entered there does: it replaces the
// stored key only when it opens one of those notes, since the key in use may
// still be the right one for all the others. Apart from any window.
class QBNotesOtherKey
{
    Q_DECLARE_TR_FUNCTIONS(QBNotesOtherKey)

public:
    enum class Outcome {
        // It opens none of them: the key in use stays, and the line says so.
        Kept,
        // It opens one: stored as the notes key.
        Stored,
        // It opens one, and the keychain did not take it.
        NotStored,
    };

    explicit QBNotesOtherKey(std::shared_ptr<QBNotesKeychain> keychain);

    // The line's text for the listed `notes`; empty when every one opened.
    QString lineText(const QList<QBNote>& notes) const;
    // Tries `keyText` on the `notes` that did not open; `reason` tells why the
    // keychain did not take it.
    Outcome tryKey(const QString& keyText, const QList<QBNote>& notes, QString* reason);
    // Another account: no key was tried for its notes.
    void reset() { m_failed = false; }

private:
    std::shared_ptr<QBNotesKeychain> m_keychain;
    // A key tried for the notes that did not open, and did not open them either.
    bool m_failed = false;
};
