#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>

#include "library/QBBookmark.h"
#include "shell/seams/KRToolWindow.h"

class QDialog;
class QLabel;
class QPushButton;
class QBProgressSpinner;
class QBTokenField;
struct HttpResponse;

namespace Ui {
class EditTags;
}

// The sheet that edits one bookmark's tags, a line of text separated by commas.
// Save waits for the bookmark's tags to have loaded, so that a load that never
// arrived cannot wipe them; a failed load or save says so and keeps what was
// typed. A saved bookmark's new tags show in the page at once
// ("QBTagsDidUpdateNotification").
class QBEditTagsController : public QObject, public KRToolWindow
{
    Q_OBJECT

public:
    explicit QBEditTagsController(const QString& bookmarkID);
    ~QBEditTagsController() override;

    // The editor opens only for an id of digits.
    static bool isBookmarkID(const QString& text);
    // The tags as the page shows them: split at "," and joined with ", ".
    static QString displayTags(const QString& text);

    // The sheet; making it starts loading the bookmark's tags.
    QWidget* window() override;

    QString bookmarkID() const { return m_bookmarkID; }
    std::optional<QBBookmark> bookmark() const { return m_bookmark; }
    void fetchBookmark();
    // Save: sends the tags as typed.
    void update();
    // Ends the sheet without sending anything.
    void cancel();

    QBTokenField* tagsField() const;
    QPushButton* saveButton() const;
    QPushButton* retryButton() const;
    QLabel* messageLabel() const;
    QBProgressSpinner* progressSpinner() const;

private:
    void bookmarkDidLoad(const HttpResponse& response);
    void tagsDidSave(const HttpResponse& response, const QString& sent);
    void showFailure(const QString& text, bool retry);
    void setBusy(bool busy);

    QString m_bookmarkID;
    std::optional<QBBookmark> m_bookmark;
    std::unique_ptr<Ui::EditTags> m_ui;
    QPointer<QDialog> m_window;
    bool m_busy = false;
};
