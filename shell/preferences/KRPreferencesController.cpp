/*
 * Hosts the four preference panes in one window and switches between them from a toolbar. Each
 * toolbar action leads through its show method to showPane(), which changes the stack, the checked
 * action and m_currentPane together; the Backups and AI panes are then told to refresh. The pane's
 * enum value serves as index into both the stack and the action list, so the three must keep the
 * same order. The window also passes activation on to the panes, and hides the notes key when its
 * pane is left or the window is hidden.
 */
#include "shell/preferences/KRPreferencesController.h"

#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "shell/preferences/KRBackupsPane.h"
#include "shell/preferences/KRGeneralPane.h"
#include "shell/preferences/KRNotesPane.h"
#include "shell/preferences/KRRobotsPane.h"

KRPreferencesController::KRPreferencesController(QWidget* parent) : QMainWindow(parent)
{
    // The panes must exist before the connections below, and the toolbar's actions before
    // showGeneralPane() checks one of them.
    buildWindow();
    setupToolbar();
    setupCloseShortcuts();
    connect(m_generalPane, &KRGeneralPane::messageRequested, this, &KRPreferencesController::showMessage);
    // The AI pane's account setting is the current account's, read again whenever accounts are shown.
    connect(m_generalPane, &KRGeneralPane::accountShown, m_robotsPane, &KRRobotsPane::setupRobotsGlobalSettings);
    // The AI pane hears of each activation, even behind another pane; the flag tells it whether it
    // is the chosen one.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_robotsPane->applicationDidBecomeActive(m_currentPane == Pane::Robots);
    });
    showGeneralPane();
}

KRPreferencesController::~KRPreferencesController() = default;

void KRPreferencesController::buildWindow()
{
    setWindowTitle(QStringLiteral("Preferences"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    m_messageHeader = new QFrame(central);
    m_messageHeader->setFrameShape(QFrame::StyledPanel);
    m_messageField = new QLabel(m_messageHeader);
    m_messageField->setWordWrap(true);
    (new QHBoxLayout(m_messageHeader))->addWidget(m_messageField);
    m_messageHeader->hide();
    layout->addWidget(m_messageHeader);

    m_panes = new QStackedWidget(central);
    // Made without a parent: the stack takes ownership when they are added.
    m_generalPane = new KRGeneralPane;
    m_notesPane = new KRNotesPane;
    m_backupsPane = new KRBackupsPane;
    m_robotsPane = new KRRobotsPane;
    // Added in the order of the Pane enum, since showPane() uses the enum value as the stack's
    // index: Backups is 2 and must be the third page.
    for (QWidget* pane : std::initializer_list<QWidget*>{m_generalPane, m_notesPane, m_backupsPane, m_robotsPane})
        m_panes->addWidget(pane);
    layout->addWidget(m_panes, 1);
    setCentralWidget(central);
    resize(680, 420);
}

void KRPreferencesController::setupToolbar()
{
    QToolBar* toolbar = addToolBar(QStringLiteral("Preferences"));
    toolbar->setObjectName(QStringLiteral("PreferencesToolbar"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The group is exclusive, so checking one pane's action unchecks the one before.
    auto* group = new QActionGroup(this);
    // The same order as the Pane enum, because paneAction() looks actions up by its value.
    const std::pair<const char*, void (KRPreferencesController::*)()> items[] = {
        {"General", &KRPreferencesController::showGeneralPane},
        {"Notes", &KRPreferencesController::showNotesPane},
        {"Backups", &KRPreferencesController::showBackupPane},
        {"AI", &KRPreferencesController::showRobotsPane},
    };
    for (const auto& [title, action] : items) {
        QAction* item = toolbar->addAction(QString::fromLatin1(title));
        item->setObjectName(QString::fromLatin1(title));
        item->setCheckable(true);
        group->addAction(item);
        // triggered does not fire on setChecked(), so showPane() can check the action without
        // being called again.
        connect(item, &QAction::triggered, this, action);
        m_paneActions.append(item);
    }
}

void KRPreferencesController::setupCloseShortcuts()
{
    // A settings window closes from the keyboard as the desktop's own do.
    m_closeAction = new QAction(QStringLiteral("Close"), this);
    m_closeAction->setShortcuts(closeKeys(QKeySequence::keyBindings(QKeySequence::Close)));
    m_closeAction->setShortcutContext(Qt::WindowShortcut);
    connect(m_closeAction, &QAction::triggered, this, &QWidget::close);
    // The action is in no menu or toolbar, so it has to be added to the window for its shortcuts
    // to work.
    addAction(m_closeAction);
}

QList<QKeySequence> KRPreferencesController::closeKeys(const QList<QKeySequence>& desktopCloseKeys)
{
    // Each key once: the desktop's own Close keys often include Ctrl+W, and a key
    // given twice is ambiguous, so that it does nothing at all.
    QList<QKeySequence> keys;
    // The desktop's keys keep their order and come first. Ctrl+F4 and Ctrl+W, for example, give
    // Ctrl+F4, Ctrl+W, Escape: the second Ctrl+W is left out below.
    for (const QKeySequence& key : desktopCloseKeys) {
        if (!key.isEmpty() && !keys.contains(key))
            keys.append(key);
    }
    for (const QKeySequence& key : {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)}) {
        if (!keys.contains(key))
            keys.append(key);
    }
    return keys;
}

QAction* KRPreferencesController::paneAction(Pane pane) const
{
    // value() gives null for an index outside the list, which is why showPane() tests the action.
    return m_paneActions.value(int(pane));
}

void KRPreferencesController::showGeneralPane()
{
    showPane(Pane::General);
}

void KRPreferencesController::showNotesPane()
{
    showPane(Pane::Notes);
}

void KRPreferencesController::showBackupPane()
{
    showPane(Pane::Backups);
    // Read again at each visit, also when the pane was already in front.
    m_backupsPane->refresh();
}

void KRPreferencesController::showRobotsPane()
{
    showPane(Pane::Robots);
    m_robotsPane->paneWillShow();
}

void KRPreferencesController::showPane(Pane pane)
{
    // The notes key shows only while the user looks at it.
    if (pane != m_currentPane)
        m_notesPane->hideSecretKey();
    // Set after the comparison above, which needs the old pane: choosing Notes while it is in
    // front leaves a shown key alone.
    m_currentPane = pane;
    m_panes->setCurrentIndex(int(pane));
    if (QAction* action = paneAction(pane))
        action->setChecked(true);
}

void KRPreferencesController::hideEvent(QHideEvent* event)
{
    // Closing the window does not change the pane, so showPane() would not hide the key; without
    // this it would still show when the window is opened again.
    m_notesPane->hideSecretKey();
    QMainWindow::hideEvent(event);
}

bool KRPreferencesController::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        windowDidBecomeKey();
    // The event still goes to the base class, which does its own work on activation.
    return QMainWindow::event(event);
}

void KRPreferencesController::windowDidBecomeKey()
{
    m_generalPane->windowDidBecomeKey();
}

// Banner

void KRPreferencesController::showMessage(const QString& text)
{
    m_messageField->setText(text);
    m_messageHeader->show();
}

QString KRPreferencesController::message() const
{
    return m_messageField->text();
}

bool KRPreferencesController::isShowingMessage() const
{
    // Asks about the banner's own hidden flag, so the answer holds while the window itself is
    // closed.
    return !m_messageHeader->isHidden();
}
