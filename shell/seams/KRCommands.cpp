/*
 * Turns command names into Qt method calls and checks classes against the declared names. A name
 * passes isDeclared(), becomes a method signature through signature(), and is looked up in the
 * receiver's meta-object by methodIndex(); answers() stops at that lookup, while send() goes on to
 * invoke the method. undeclaredInvokables() works the other way, from a class's methods back to
 * command names.
 */
#include "shell/seams/KRCommands.h"

#include <QLoggingCategory>
#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>
#include <QSet>

Q_LOGGING_CATEGORY(lcCommands, "quillby.commands")

namespace KRCommands {

namespace {

bool takesSender(const QByteArray& name)
{
    return name.endsWith(':');
}

// Gives -1 both for an undeclared name and for a method the class lacks, but only the first logs a
// warning. The lookup includes base classes, so an inherited receiver counts.
int methodIndex(const QMetaObject& meta, const QByteArray& name)
{
    if (!isDeclared(name)) {
        qCWarning(lcCommands) << "Not a declared command:" << name;
        return -1;
    }
    return meta.indexOfMethod(signature(name).constData());
}

} // namespace

const QList<QByteArray>& all()
{
// Each entry brings its own trailing comma, which lets the three lists follow one another in a
// single initializer.
#define KR_LIST_COMMAND(identifier, name) QByteArray(name),
    static const QList<QByteArray> names{KR_CHAIN_COMMANDS(KR_LIST_COMMAND) KR_EDITOR_COMMANDS(KR_LIST_COMMAND)
                                             KR_PANE_COMMANDS(KR_LIST_COMMAND)};
#undef KR_LIST_COMMAND
    return names;
}

const QList<QByteArray>& editorCommands()
{
#define KR_LIST_COMMAND(identifier, name) QByteArray(name),
    static const QList<QByteArray> names{KR_EDITOR_COMMANDS(KR_LIST_COMMAND)};
#undef KR_LIST_COMMAND
    return names;
}

const QList<QByteArray>& textCommands()
{
    static const QList<QByteArray> names{undo, redo, cut, copy, paste, deleteSelection, selectAll};
    return names;
}

bool isDeclared(const QByteArray& name)
{
    // Filled from all() on the first call and kept, so later checks are hash lookups.
    static const QSet<QByteArray> names(all().cbegin(), all().cend());
    return names.contains(name);
}

QByteArray methodName(const QByteArray& name)
{
    const QByteArray method = takesSender(name) ? name.left(name.size() - 1) : name;
    // C++ keywords cannot name a method: such a command is received with '_' appended.
    return method == "delete" ? method + '_' : method;
}

QByteArray signature(const QByteArray& name)
{
    // "delete:" becomes "delete_(QObject*)". The text must equal Qt's normalized signature
    // exactly, without spaces, or indexOfMethod() finds nothing.
    return methodName(name) + (takesSender(name) ? "(QObject*)" : "()");
}

bool answers(const QMetaObject& meta, const QByteArray& name)
{
    return methodIndex(meta, name) >= 0;
}

bool answers(const QObject* object, const QByteArray& name)
{
    return object && answers(*object->metaObject(), name);
}

bool send(QObject* object, const QByteArray& name, QObject* sender)
{
    if (!object)
        return false;
    const int index = methodIndex(*object->metaObject(), name);
    if (index < 0)
        return false;
    const QMetaMethod method = object->metaObject()->method(index);
    // A direct call runs the receiver before send() returns. The result says whether the method
    // was invoked, not what it achieved.
    if (takesSender(name))
        return method.invoke(object, Qt::DirectConnection, Q_ARG(QObject*, sender));
    return method.invoke(object, Qt::DirectConnection);
}

QList<QByteArray> unanswered(const QMetaObject& meta, const QList<QByteArray>& names)
{
    QList<QByteArray> missing;
    for (const QByteArray& name : names) {
        if (!answers(meta, name))
            missing << name;
    }
    return missing;
}

QList<QByteArray> undeclaredInvokables(const QMetaObject& meta)
{
    QList<QByteArray> undeclared;
    // Starting at methodOffset() leaves out inherited methods, such as QObject's own.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        // Signals, slots and constructors have other types and are not checked.
        if (method.methodType() != QMetaMethod::Method)
            continue;
        const QByteArray sig = method.methodSignature();
        // The method of a command named after a keyword carries a '_' the name has not.
        const QByteArray name = method.name() == "delete_" ? QByteArray("delete") : method.name();
        // The parameter count alone decides the ':', so the signature is compared too: copy(int)
        // maps to the declared "copy:", but is reported because that command needs copy(QObject*).
        const QByteArray asCommand = method.parameterCount() == 0 ? name : name + ':';
        if (!isDeclared(asCommand) || signature(asCommand) != sig)
            undeclared << sig;
    }
    return undeclared;
}

} // namespace KRCommands
