/*
 * Words the line about notes that did not open and tries an entered key on their cipher text, so
 * that the keychain is asked to store it only after it opened one.
 */
#include "notes/QBNotesOtherKey.h"

#include <algorithm>

#include "notes/QBNotesKeychain.h"

QBNotesOtherKey::QBNotesOtherKey(std::shared_ptr<QBNotesKeychain> keychain) : m_keychain(std::move(keychain))
{
}

QString QBNotesOtherKey::lineText(const QList<QBNote>& notes) const
{
    const auto count =
        std::count_if(notes.cbegin(), notes.cend(), [](const QBNote& note) { return note.isUndecryptable; });
    if (count == 0)
        return QString();
    QString text = count == 1 ? tr("1 note could not be opened with your notes key.")
                              : tr("%1 notes could not be opened with your notes key.").arg(count);
    if (m_failed)
        text += QLatin1Char(' ') +
                tr("The key you entered did not open them either, so your notes key was kept.");
    return text;
}

QBNotesOtherKey::Outcome QBNotesOtherKey::tryKey(const QString& keyText, const QList<QBNote>& notes,
                                                 QString* reason)
{
    const QString digits = QBNote::cleanKey(keyText);
    // One opened note is enough. Without an undecryptable note in the list any_of gives false, so
    // the outcome is Kept and nothing is written.
    const bool opensOne = std::any_of(notes.cbegin(), notes.cend(), [&digits](const QBNote& note) {
        return note.isUndecryptable && QBNote::decryptText(note.text, digits).has_value();
    });
    if (!opensOne) {
        m_failed = true;
        return Outcome::Kept;
    }
    QString error;
    if (!m_keychain->write(keyText, &error)) {
        if (reason)
            *reason = error;
        // The key did open a note, so m_failed keeps its value and the line does not start to say
        // that the key failed.
        return Outcome::NotStored;
    }
    m_failed = false;
    return Outcome::Stored;
}
