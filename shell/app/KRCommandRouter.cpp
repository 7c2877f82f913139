/*
 * Carries a command from a menu item or a shortcut to the first object in a chain that answers it,
 * and lets that object set the item's state. Bound items are validated when their menu opens, in a
 * deferred pass after focus, settings or explicit changes, and just before a shortcut is matched;
 * perform validates once more before it sends. The list of routers and the last front window are
 * shared by the whole process without a lock, so the calls belong on the main thread.
 */
#include "shell/app/KRCommandRouter.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include "platform/UserDefaults.h"
#include "shell/app/KRTextEditingCommands.h"
#include "shell/helpers/WatchedObjects.h"
#include "shell/seams/KRCommands.h"

namespace {

QList<QPointer<KRCommandRouter>>& routers()
{
    static QList<QPointer<KRCommandRouter>> list;
    return list;
}

// Lets frontWindow answer while no window of the program is active.
QPointer<QWidget>& lastFrontWindow()
{
    static QPointer<QWidget> window;
    return window;
}

// A key is offered to the shortcuts only after the focused widget has declined
// it (ShortcutOverride): the items bound to that key are validated then, so that
// an item disabled when its menu last opened does not swallow a key that its
// command would now take.
class ShortcutValidator : public QObject
{
public:
    // Called for each new router, but a single filter is installed, owned by the application; a
    // second one would validate the same key twice.
    static void install()
    {
        static ShortcutValidator* validator = nullptr;
        if (!validator && qApp) {
            validator = new ShortcutValidator;
            validator->setParent(qApp);
            qApp->installEventFilter(validator);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ShortcutOverride || !WatchedObjects::widget(watched))
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == 0 || key->key() == Qt::Key_unknown || isModifier(key->key()))
            return false;
        // Offered to each widget up from the focused one: the first is enough.
        if (QWidget* focused = QApplication::focusWidget(); focused && watched != focused)
            return false;
        // Ctrl+1 typed on the number pad carries the keypad flag and would not compare equal to an
        // item's Ctrl+1, so the flag is dropped.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        const QKeySequence keys(QKeyCombination(modifiers, Qt::Key(key->key())));
        for (const QPointer<KRCommandRouter>& router : std::as_const(routers())) {
            if (router)
                router->validateShortcut(keys);
        }
        // The event goes on to the focused widget, which still decides whether to keep the key for
        // itself.
        return false;
    }

private:
    static bool isModifier(int key)
    {
        return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta || key == Qt::Key_Alt ||
               key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
    }
};

} // namespace

KRCommandRouter::KRCommandRouter(Chain chain, QObject* parent)
    : QObject(parent), m_chain(std::move(chain)), m_textCommands(new KRTextEditingCommands(this))
{
    routers().append(this);
    ShortcutValidator::install();
    // What the items read: the focused section, the settings, and the explicit calls.
    connect(qApp, &QApplication::focusChanged, this, [this] {
        // No window is active when the focus leaves the program; the last one is then kept.
        if (QWidget* active = QApplication::activeWindow())
            lastFrontWindow() = active;
        scheduleValidation();
    });
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this] { scheduleValidation(); });
}

KRCommandRouter::~KRCommandRouter()
{
    routers().removeAll(this);
    routers().removeAll(nullptr);
}

bool KRCommandRouter::responds(const QObject* object, const QByteArray& action)
{
    return KRCommands::answers(object, action);
}

QList<QObject*> KRCommandRouter::chain() const
{
    QList<QObject*> objects = m_chain();
    if (KRTextEditingCommands::focusedText()) {
        // A router's chain may hold another router's: one of them leads.
        objects.removeIf([](QObject* object) { return qobject_cast<KRTextEditingCommands*>(object); });
        // Put first so that, with text in focus, Copy or Paste acts on the text before a section
        // that answers the same action.
        objects.prepend(m_textCommands);
    }
    return objects;
}

QObject* KRCommandRouter::targetFor(const QByteArray& action) const
{
    for (QObject* object : chain()) {
        if (responds(object, action))
            return object;
    }
    return nullptr;
}

// Without a target the item is disabled. A target that is no KRMenuValidator leaves the item's
// default state standing.
KRMenuItemState KRCommandRouter::validate(const QByteArray& action, int tag) const
{
    KRMenuItemState item;
    item.action = action;
    item.tag = tag;
    QObject* target = targetFor(action);
    if (!target) {
        item.enabled = false;
        return item;
    }
    if (const auto* validator = dynamic_cast<const KRMenuValidator*>(target))
        validator->validateMenuItem(item);
    return item;
}

bool KRCommandRouter::perform(const QByteArray& action, QObject* sender, int tag)
{
    // The item on screen may show an older state, so the answer is asked for again at the moment
    // of sending.
    if (!validate(action, tag).enabled)
        return false;
    return KRCommands::send(targetFor(action), action, sender);
}

// Lets an object that received a command hand it further down. With A, B and C in the chain and
// only A and C answering, a call from A sends to C. False when `from` is not in the chain or
// nothing after it answers; the next target is not validated first.
bool KRCommandRouter::passOn(QObject* from, const QByteArray& action, QObject* sender)
{
    const QList<QObject*> chain = this->chain();
    const qsizetype at = chain.indexOf(from);
    if (at < 0)
        return false;
    for (qsizetype next = at + 1; next < chain.size(); ++next) {
        if (responds(chain.at(next), action))
            return KRCommands::send(chain.at(next), action, sender);
    }
    return false;
}

void KRCommandRouter::bind(QAction* item, const QByteArray& action, int tag)
{
    item->setProperty(kActionProperty, action);
    item->setProperty(kTagProperty, tag);
    m_items.append(item);
    connect(item, &QAction::triggered, this, [this, item] {
        const QByteArray bound = item->property(kActionProperty).toByteArray();
        perform(bound, item, item->property(kTagProperty).toInt());
        // The command may have changed what other items depend on, so they are all validated on a
        // later turn.
        scheduleValidation();
    });
    apply(item);
}

void KRCommandRouter::apply(QAction* item)
{
    const KRMenuItemState state =
        validate(item->property(kActionProperty).toByteArray(), item->property(kTagProperty).toInt());
    item->setEnabled(state.enabled);
    if (!state.title.isEmpty())
        item->setText(state.title);
    // Tests whether a value is present, not whether it is true: false makes the item checkable and
    // unticks it, while no value leaves the tick alone.
    if (state.checked) {
        item->setCheckable(true);
        item->setChecked(*state.checked);
    }
}

void KRCommandRouter::validateMenu(QMenu* menu)
{
    // Separators and items that were never bound have no action property and are passed over.
    for (QAction* item : menu->actions()) {
        if (item->property(kActionProperty).isValid())
            apply(item);
    }
}

void KRCommandRouter::validateAll()
{
    // Cleared before the items are asked, so a change made during the pass can schedule another
    // one.
    m_validationScheduled = false;
    m_items.removeAll(nullptr);
    for (const QPointer<QAction>& item : std::as_const(m_items))
        apply(item);
}

bool KRCommandRouter::validateShortcut(const QKeySequence& keys)
{
    bool found = false;
    for (const QPointer<QAction>& item : std::as_const(m_items)) {
        if (item && item->shortcuts().contains(keys)) {
            apply(item);
            found = true;
        }
    }
    return found;
}

// Several changes in one turn, such as a focus move and two settings, end in a single pass once
// control is back in the event loop.
void KRCommandRouter::scheduleValidation()
{
    if (m_validationScheduled)
        return;
    m_validationScheduled = true;
    QTimer::singleShot(0, this, [this] { validateAll(); });
}

void KRCommandRouter::setNeedsValidation()
{
    for (const QPointer<KRCommandRouter>& router : std::as_const(routers())) {
        if (router)
            router->scheduleValidation();
    }
}

KRCommandRouter* KRCommandRouter::shared()
{
    routers().removeAll(nullptr);
    // A window's bar has a router of its own, which may outlive the application's
    // router it was made with for a moment: it is never the application's.
    for (const QPointer<KRCommandRouter>& router : std::as_const(routers())) {
        // The oldest router without a widget as parent is taken.
        if (!router->parent() || !router->parent()->isWidgetType())
            return router.data();
    }
    return nullptr;
}

namespace {

constexpr const char* kWindowResponderProperty = "quillbyCommandResponder";

} // namespace

void KRCommandRouter::setResponderForWindow(QWidget* window, QObject* responder)
{
    // Held weakly: the window does not own the responder, and a destroyed one reads as null.
    if (window)
        window->setProperty(kWindowResponderProperty, QVariant::fromValue(QPointer<QObject>(responder)));
}

QObject* KRCommandRouter::responderForWindow(const QWidget* window)
{
    return window ? window->property(kWindowResponderProperty).value<QPointer<QObject>>().data() : nullptr;
}

QWidget* KRCommandRouter::frontWindow()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    QWidget* last = lastFrontWindow();
    // A window that was hidden since no longer counts as the front one.
    return last && last->isVisible() ? last : nullptr;
}

void KRCommandRouter::windowWasBroughtForward(QWidget* window)
{
    // window() turns a child widget into its top-level window, the form in which activeWindow()
    // reports it too.
    if (window)
        lastFrontWindow() = window->window();
    setNeedsValidation();
}
