#include "shell/app/KRCommandRouter.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include "platform/UserDefaults.h"
#include "shell/seams/KRCommands.h"

namespace {

QList<QPointer<KRCommandRouter>>& routers()
{
    static QList<QPointer<KRCommandRouter>> list;
    return list;
}

} // namespace

KRCommandRouter::KRCommandRouter(Chain chain, QObject* parent) : QObject(parent), m_chain(std::move(chain))
{
    routers().append(this);
    // What the items read: the focused section, the settings, and the explicit calls.
    connect(qApp, &QApplication::focusChanged, this, [this] { scheduleValidation(); });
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

QObject* KRCommandRouter::targetFor(const QByteArray& action) const
{
    for (QObject* object : m_chain()) {
        if (responds(object, action))
            return object;
    }
    return nullptr;
}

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
    if (!validate(action, tag).enabled)
        return false;
    return KRCommands::send(targetFor(action), action, sender);
}

bool KRCommandRouter::passOn(QObject* from, const QByteArray& action, QObject* sender)
{
    const QList<QObject*> chain = m_chain();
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
    if (state.checked) {
        item->setCheckable(true);
        item->setChecked(*state.checked);
    }
}

void KRCommandRouter::validateMenu(QMenu* menu)
{
    for (QAction* item : menu->actions()) {
        if (item->property(kActionProperty).isValid())
            apply(item);
    }
}

void KRCommandRouter::validateAll()
{
    m_validationScheduled = false;
    m_items.removeAll(nullptr);
    for (const QPointer<QAction>& item : std::as_const(m_items))
        apply(item);
}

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
    return routers().isEmpty() ? nullptr : routers().first().data();
}

namespace {

constexpr const char* kWindowResponderProperty = "quillbyCommandResponder";

} // namespace

void KRCommandRouter::setResponderForWindow(QWidget* window, QObject* responder)
{
    if (window)
        window->setProperty(kWindowResponderProperty, QVariant::fromValue(QPointer<QObject>(responder)));
}

QObject* KRCommandRouter::responderForWindow(const QWidget* window)
{
    return window ? window->property(kWindowResponderProperty).value<QPointer<QObject>>().data() : nullptr;
}
