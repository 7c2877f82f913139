#pragma once

#include <memory>

#include <QDialog>
#include <QList>

#include "notes/QBNote.h"
#include "notes/QBVersion.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace Ui {
class VersionsWindow;
}

// The sheet of a note's earlier versions, latest first. Restore sends the
// chosen version as the note's text (encrypted when the note is) and, once the
// service took it, asks the Notes pane to refetch ("QBRefreshNotesNotification")
// and ends with 1; a refused restore keeps the sheet open with the reason.
// Cancel ends with 0 and sends nothing.
class QBVersionsController : public QDialog
{
    Q_OBJECT

public:
    enum ReturnCode { Cancelled = 0, Restored = 1 };

    QBVersionsController(const QBNote& note, const QString& secretKey, QWidget* parent = nullptr);
    ~QBVersionsController() override;

    const QList<QBVersion>& versions() const { return m_versions; }
    bool isLoading() const { return m_loading; }
    bool isRestoring() const { return m_restoring; }
    // The line under the list: why the list or a restore failed.
    QString statusText() const;

    QListWidget* tableView() const;
    QPushButton* restoreButton() const;

    void fetchVersions();
    void restore();
    void cancel();

    // What the sheet says when a version cannot be sealed under the notes key.
    static QString encryptionFailureText();

private:
    void reloadTable();
    void selectionChanged();
    void showStatus(const QString& text);
    void updateSpinner();

    std::unique_ptr<Ui::VersionsWindow> m_ui;
    QBNote m_note;
    QString m_secretKey;
    QList<QBVersion> m_versions;
    bool m_loading = false;
    bool m_restoring = false;
};
