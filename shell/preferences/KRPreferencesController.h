#pragma once

#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QString>

class KRBackupsPane;
class KRGeneralPane;
class KRNotesPane;
class KRRobotsPane;
class QAction;
class QFrame;
class QLabel;
class QStackedWidget;

// The Preferences window: a toolbar that switches between its four panes
// (KRGeneralPane, KRNotesPane, KRBackupsPane, KRRobotsPane) and, above them, a
// message banner that confirms changes. The window only hosts the panes: it
// tells them when they come forward, when it becomes the active window and when
// the application does.
class KRPreferencesController : public QMainWindow
{
    Q_OBJECT

public:
    enum class Pane { General, Notes, Backups, Robots };

    explicit KRPreferencesController(QWidget* parent = nullptr);
    ~KRPreferencesController() override;

    KRGeneralPane* generalPane() const { return m_generalPane; }
    KRNotesPane* notesPane() const { return m_notesPane; }
    KRBackupsPane* backupsPane() const { return m_backupsPane; }
    KRRobotsPane* robotsPane() const { return m_robotsPane; }

    void showGeneralPane();
    void showNotesPane();
    void showBackupPane();
    void showRobotsPane();
    Pane currentPane() const { return m_currentPane; }
    QAction* paneAction(Pane pane) const;
    // The keys that close the window: the desktop's Close keys (on X11 desktops
    // Ctrl+W comes first, elsewhere Ctrl+F4), Ctrl+W and Escape, each once.
    static QList<QKeySequence> closeKeys(const QList<QKeySequence>& desktopCloseKeys);
    QAction* closeAction() const { return m_closeAction; }

    // The banner: shown from the first message on, each message replacing the last.
    void showMessage(const QString& text);
    QString message() const;
    bool isShowingMessage() const;

    void windowDidBecomeKey();

protected:
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildWindow();
    void setupToolbar();
    // The desktop's Close keys, Ctrl+W and Escape.
    void setupCloseShortcuts();
    void showPane(Pane pane);

    KRGeneralPane* m_generalPane = nullptr;
    KRNotesPane* m_notesPane = nullptr;
    KRBackupsPane* m_backupsPane = nullptr;
    KRRobotsPane* m_robotsPane = nullptr;
    QStackedWidget* m_panes = nullptr;
    QList<QAction*> m_paneActions;
    QAction* m_closeAction = nullptr;
    Pane m_currentPane = Pane::General;
    QFrame* m_messageHeader = nullptr;
    QLabel* m_messageField = nullptr;
};
