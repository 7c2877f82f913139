#pragma once

#include <functional>

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>

#include "platform/Clock.h"

class KRPostController;
class QAction;
class QPushButton;
class QToolBar;

// The window of one editor: its toolbar (a spinner while a send runs, the
// autosave status, Preview, and the send button), the preview feed of the front
// editor, and the question before an edited post is closed. When a close goes
// ahead it posts "KRPostWindowDidClose" with itself as the object.
class KRPostWindowController : public QMainWindow
{
    Q_OBJECT

public:
    // Takes the editor and runs the set-up.
    explicit KRPostWindowController(KRPostController* postController);
    ~KRPostWindowController() override;

    KRPostController* postController() const { return m_postController; }

    // Whether no other editor window was activated after this one. The
    // application, which keeps the editor windows, answers; alone, a window is in front.
    bool isFrontPostWindow() const;
    void setFrontWindowTest(std::function<bool()> test) { m_frontWindowTest = std::move(test); }

    // Closes as the close button does, and tells `done` once the user has
    // answered whether the window closed: Don't Save, or a save or publish that
    // went through, close it; Cancel, a failed save or a send under way keep it.
    void closeAsking(std::function<void(bool closed)> done);

    // Not a reply, edited, and with text or an attachment.
    bool isNeedingSavePrompt() const;
    bool isSavingAndClosing() const { return m_isSavingAndClosing; }

    // The autosave's report, left of Preview; hideAutosaveStatus removes it.
    void showAutosaveStatus(const QString& text);
    void hideAutosaveStatus();

    // The toolbar's items by identifier, in order: "Progress", "AutosaveStatus", "Preview", "SendPost".
    QStringList toolbarItemIdentifiers() const;
    QProgressBar* progressSpinner() const { return m_progressSpinner; }
    QLabel* autosaveStatusField() const { return m_autosaveStatusField; }
    QPushButton* sendButton() const { return m_sendButton; }

    // One tick of the preview feed (the timer runs it every half second).
    void previewTick();

    static constexpr int kPreviewIntervalMs = 500;
    // Loads what every editor window shares (fonts, icons, image readers,
    // Markdown extensions) by drawing one unseen, a little at a time; `done`
    // runs on the main thread once all is loaded.
    static void prepareSharedResources(std::function<void()> done = {});

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void setupToolbar();
    void setupNotifications();
    void schedulePreviewTick();
    void insertItem(const QString& identifier, QWidget* widget);
    void removeItem(const QString& identifier);
    void startProgress();
    void stopProgress();
    void draftDidUpdate();
    void askBeforeClosing();
    void closeApproved();
    void tellWhetherClosed(bool closed);
    void updateTitle();

    KRPostController* m_postController;
    QToolBar* m_toolbar = nullptr;
    QAction* m_previewItem = nullptr;
    QPushButton* m_sendButton = nullptr;
    QPointer<QProgressBar> m_progressSpinner;
    QPointer<QLabel> m_autosaveStatusField;
    Clock::TimerId m_previewTimer = 0;
    bool m_isSavingAndClosing = false;
    bool m_closeApproved = false;
    bool m_didClose = false;
    bool m_isAskingToClose = false;
    // The save or publish chosen in the prompt decides whether closeAsking closes.
    bool m_closeWaitsForSave = false;
    std::function<void(bool)> m_closeDone;
    std::function<bool()> m_frontWindowTest;
};
