#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

#include "shell/seams/KRMenuItemState.h"

class QAction;
class QKeySequence;
class QMenu;
class QWidget;

// Carries commands that have no target of their own (menu items, shortcuts,
// toolbar buttons) along a chain of objects: the focused section controller,
// then the main window, then the application. The first object that has the
// action as an invokable method taking the sender (`newDocument(QObject*)` for
// "newDocument:") receives it; an object of the chain that is a
// KRMenuValidator decides the enabled state of the items it receives. Actions
// are the names declared in KRCommands; any other is answered by nobody.
class KRCommandRouter : public QObject
{
    Q_OBJECT

public:
    // The chain, asked again for every command: objects may come and go.
    using Chain = std::function<QList<QObject*>()>;

    explicit KRCommandRouter(Chain chain, QObject* parent = nullptr);
    ~KRCommandRouter() override;

    // Whether `object` answers the action; only declared commands (KRCommands) are answered.
    static bool responds(const QObject* object, const QByteArray& action);

    // The objects asked now, first first: focused text leads for its commands.
    QList<QObject*> chain() const;
    QObject* targetFor(const QByteArray& action) const;
    // Enabled state, title and check mark of an item; an action nobody answers is disabled.
    KRMenuItemState validate(const QByteArray& action, int tag = 0) const;
    // Sends the action when its item is enabled now; false when it was not sent.
    bool perform(const QByteArray& action, QObject* sender = nullptr, int tag = 0);
    // Sends the action on to the first object after `from` in the chain that
    // answers it: for a receiver that takes a command only in some states. False
    // when `from` is not in the chain or nobody after it answers.
    bool passOn(QObject* from, const QByteArray& action, QObject* sender = nullptr);

    // Makes `item` send `action` through this router. Its state follows the
    // validation each time a menu holding it opens and after every change of
    // state (setNeedsValidation); a shortcut is checked again when pressed, so
    // that it works the moment its command would.
    void bind(QAction* item, const QByteArray& action, int tag = 0);
    void validateMenu(QMenu* menu);
    void validateAll();
    const QList<QPointer<QAction>>& boundItems() const { return m_items; }

    // Asks every router to validate its items again once the current event is handled.
    static void setNeedsValidation();
    // The application's router (the first one made and still alive that is not
    // a window's own); null before.
    static KRCommandRouter* shared();

    // A window other than the main one answers commands through `responder`
    // while it is the active window (the chain asks responderForWindow).
    static void setResponderForWindow(QWidget* window, QObject* responder);
    static QObject* responderForWindow(const QWidget* window);

    // The active window; without one (the program is not in front, or a window
    // it has just shown is not active yet), the window activated or brought
    // forward last, while it is shown.
    static QWidget* frontWindow();
    // A window the program has shown and asked to activate.
    static void windowWasBroughtForward(QWidget* window);

    static constexpr const char* kActionProperty = "quillbyAction";
    static constexpr const char* kTagProperty = "quillbyTag";

    // Validates again the items whose shortcut is `keys`; true when there was one.
    bool validateShortcut(const QKeySequence& keys);

private:
    void apply(QAction* item);
    void scheduleValidation();

    Chain m_chain;
    QObject* m_textCommands = nullptr;
    QList<QPointer<QAction>> m_items;
    bool m_validationScheduled = false;
};
