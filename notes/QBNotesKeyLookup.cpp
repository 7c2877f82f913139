/*
 * Looks for the notes key in three places in turn: the keychain, the cloud copy, and finally a
 * sheet that asks the user. setupSecretKey() starts the search, cloudLookupFinished() continues it
 * on a miss, and showKeySheet() ends it. A key entered in the sheet comes back through the
 * NotesKeyUpdated notification, which starts the search again and now finds it in the keychain.
 * The callbacks hold guarded pointers, because the lookup may be gone by the time they run.
 */
#include "notes/QBNotesKeyLookup.h"

#include <QDebug>
#include <QWidget>

#include "notes/QBNote.h"
#include "notes/QBNotesCloudStore.h"
#include "notes/QBNotesKeyController.h"
#include "notes/QBNotesKeychain.h"
#include "notes/QBNotesNotifications.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/SettingsKeys.h"

QBNotesKeyLookup::QBNotesKeyLookup(QWidget* pane, std::shared_ptr<QBNotesKeychain> keychain,
                                   std::shared_ptr<QBNotesCloudStore> cloudStore, QObject* parent)
    : QObject(parent), m_pane(pane), m_keychain(std::move(keychain)), m_cloudStore(std::move(cloudStore))
{
    NotificationCenter::defaultCenter().addObserver(this, QBNotesNotifications::NotesKeyUpdated,
                                                    [this](const Notification&) {
                                                        // The key is read again first, so that m_keyFound
                                                        // runs with m_secretKey already up to date.
                                                        setupSecretKey();
                                                        if (m_keyFound)
                                                            m_keyFound();
                                                    });
}

QBNotesKeyLookup::~QBNotesKeyLookup()
{
    // The sheet is parented to the pane's window, not to this object, so it would stay open if it
    // were not deleted here.
    if (m_notesKeyController)
        m_notesKeyController->deleteLater();
}

void QBNotesKeyLookup::setupSecretKey()
{
    const KeychainStore::Result stored = m_keychain ? m_keychain->read() : KeychainStore::Result();
    if (stored.found()) {
        // m_secretKey holds the key without the leading "qkey", which saveKeyToCloud() puts back.
        // m_keyFound is not called on this path, as the key is there when the function returns.
        m_secretKey = QBNote::cleanKey(stored.value);
        return;
    }
    QPointer<QBNotesKeyLookup> self(this);
    fetchKeyFromCloud([self](const std::optional<QString>& keyText) {
        if (self)
            self->cloudLookupFinished(keyText);
    });
}

void QBNotesKeyLookup::fetchKeyFromCloud(std::function<void(const std::optional<QString>&)> completion)
{
    if (!m_cloudStore) {
        // With no store the completion runs at once, inside the caller's own call; with one it
        // runs later on the main thread.
        completion(std::nullopt);
        return;
    }
    // The store answers on a thread of its own.
    m_cloudStore->fetchKey([completion](const std::optional<QString>& keyText) {
        Dispatch::main([completion, keyText] { completion(keyText); });
    });
}

void QBNotesKeyLookup::cloudLookupFinished(const std::optional<QString>& keyText)
{
    // No cloud copy and an unusable one both lead to the sheet, but only the unusable one is
    // logged.
    const std::optional<QString> stored = keyText ? QBNote::storedKeyText(*keyText) : std::nullopt;
    if (keyText && !stored)
        qWarning() << "Notes key: the cloud copy is not a key; asking for it instead.";
    if (!stored) {
        QPointer<QBNotesKeyLookup> self(this);
        Clock::current().schedule(kSheetDelayMs, this, [self] {
            if (self)
                self->showKeySheet();
        });
        return;
    }
    m_secretKey = QBNote::cleanKey(*stored);
    QString error;
    // A failed write does not stop the notes from opening: m_secretKey is already set, and only
    // the next search has to go to the cloud again.
    if (m_keychain && !m_keychain->write(*stored, &error))
        qWarning().noquote() << "Notes key: could not keep the cloud copy in the keychain:" << error;
    if (m_keyFound)
        m_keyFound();
}

void QBNotesKeyLookup::showKeySheet()
{
    // m_sheetOffered is not cleared when the sheet closes, so a user who cancelled is not asked
    // again by a later search that finds nothing.
    if (m_sheetOffered || m_notesKeyController)
        return;
    m_sheetOffered = true;
    auto* sheet = new QBNotesKeyController(m_keychain);
    m_notesKeyController = sheet;
    QPointer<QBNotesKeyLookup> self(this);
    // The sheet deletes itself even when the lookup has gone. The pointer is cleared only if it
    // still refers to this sheet.
    sheet->beginSheet(m_pane ? m_pane->window() : nullptr, [self, sheet](int) {
        if (self && self->m_notesKeyController == sheet)
            self->m_notesKeyController = nullptr;
        sheet->deleteLater();
    });
}

void QBNotesKeyLookup::saveKeyToCloud()
{
    // An empty key must stop here, or a bare "qkey" would be saved as the cloud copy. The copy is
    // also made only when the user's setting allows it.
    if (m_secretKey.isEmpty() || !m_cloudStore)
        return;
    if (!UserDefaults::standard().boolForKey(SettingsKeys::SaveKeyToCloud))
        return;
    m_cloudStore->saveKey(QStringLiteral("qkey") + m_secretKey);
}
