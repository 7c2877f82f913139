#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
class QBNotesCloudStore;
class QBNotesKeychain;
class QBNotesKeyController;

// Finds the notes key for the Notes pane: the keychain first, then a copy in the
// cloud store (kept in the keychain as "qkey" and its digits), and when neither
// has one, the key sheet on the pane's window one second later, once per run.
// The key in use is the digits without "qkey". Main thread only.
class QBNotesKeyLookup : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kSheetDelayMs = 1000;

    // `pane` is the widget whose window carries the sheet.
    QBNotesKeyLookup(QWidget* pane, std::shared_ptr<QBNotesKeychain> keychain,
                     std::shared_ptr<QBNotesCloudStore> cloudStore, QObject* parent = nullptr);
    ~QBNotesKeyLookup() override;

    // The hexadecimal digits of the key in use; null until a key was found.
    QString secretKey() const { return m_secretKey; }
    bool hasSecretKey() const { return !m_secretKey.isEmpty(); }
    // The open key sheet, or null.
    QBNotesKeyController* notesKeyController() const { return m_notesKeyController; }

    // Told when a key arrived from the cloud or the sheet: the pane fetches its notes.
    void setKeyFoundHandler(std::function<void()> handler) { m_keyFound = std::move(handler); }

    // Looks for the key (keychain, then cloud, then the sheet).
    void setupSecretKey();
    // Asks the cloud store; `completion` runs on the main thread.
    void fetchKeyFromCloud(std::function<void(const std::optional<QString>& keyText)> completion);
    // Copies the key in use to the cloud store, when there is one and
    // "SaveKeyToCloud" is on.
    void saveKeyToCloud();
    // Drops the key in use (the account left); setupSecretKey() finds it again.
    void forgetKey() { m_secretKey.clear(); }

private:
    void cloudLookupFinished(const std::optional<QString>& keyText);
    void showKeySheet();

    QPointer<QWidget> m_pane;
    std::shared_ptr<QBNotesKeychain> m_keychain;
    std::shared_ptr<QBNotesCloudStore> m_cloudStore;
    QString m_secretKey;
    QPointer<QBNotesKeyController> m_notesKeyController;
    bool m_sheetOffered = false;
    std::function<void()> m_keyFound;
};
