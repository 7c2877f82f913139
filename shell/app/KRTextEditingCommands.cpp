/*
 * Answers the editing commands for whichever text field has the focus. focusedText() looks the
 * widget up anew for each validation and each command, so nothing is remembered between them.
 * fieldOf() reduces the three kinds of widget to one set of facts, from which validateMenuItem()
 * decides, and the commands go through perform(), which picks the call that suits the widget. They
 * do not ask for the enabled state again.
 */
#include "shell/app/KRTextEditingCommands.h"

#include <optional>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "shell/app/KRCommandRouter.h"
#include "shell/seams/KRCommands.h"

namespace {

// The commands' questions and steps for one kind of text field.
struct TextField
{
    bool readOnly = false;
    bool hasSelection = false;
    bool isEmpty = true;
    bool canUndo = false;
    bool canRedo = false;
    bool canPaste = false;
    // A password field lets nothing out.
    bool hidesText = false;
};

// Serves QPlainTextEdit and QTextEdit, which share these method names but no base class that
// declares them.
template <typename Edit>
TextField documentField(const Edit& edit)
{
    TextField field;
    field.readOnly = edit.isReadOnly();
    field.hasSelection = edit.textCursor().hasSelection();
    field.isEmpty = edit.document()->isEmpty();
    field.canUndo = edit.isUndoRedoEnabled() && edit.document()->isUndoAvailable();
    field.canRedo = edit.isUndoRedoEnabled() && edit.document()->isRedoAvailable();
    field.canPaste = edit.canPaste();
    return field;
}

// Nothing for a null widget or one of another kind, as qobject_cast gives null for both.
std::optional<TextField> fieldOf(const QWidget* widget)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
        TextField field;
        field.readOnly = line->isReadOnly();
        field.hasSelection = line->hasSelectedText();
        field.isEmpty = line->text().isEmpty();
        field.canUndo = line->isUndoAvailable();
        field.canRedo = line->isRedoAvailable();
        // QLineEdit has no canPaste() of its own, and mimeData() can be null, hence the two
        // checks.
        const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
        field.canPaste = clipboard && clipboard->hasText();
        // Any echo mode but Normal counts, which includes NoEcho and PasswordEchoOnEdit.
        field.hidesText = line->echoMode() != QLineEdit::Normal;
        return field;
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return documentField(*plain);
    if (const auto* rich = qobject_cast<const QTextEdit*>(widget))
        return documentField(*rich);
    return std::nullopt;
}

template <typename Edit>
void deleteSelection(Edit& edit)
{
    // textCursor() is a copy: the removal changes the document, and setTextCursor() gives the
    // editor the collapsed cursor. Without a selection nothing is removed.
    QTextCursor cursor = edit.textCursor();
    cursor.removeSelectedText();
    edit.setTextCursor(cursor);
}

// Runs `line` on a line field, `document` on a plain or rich text field.
template <typename Line, typename Document>
void perform(QWidget* widget, Line line, Document document)
{
    // `document` is called with two different types, so callers pass a generic lambda. A null
    // widget matches no branch and nothing runs.
    if (auto* field = qobject_cast<QLineEdit*>(widget))
        line(*field);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        document(*plain);
    else if (auto* rich = qobject_cast<QTextEdit*>(widget))
        document(*rich);
}

} // namespace

KRTextEditingCommands::KRTextEditingCommands(QObject* parent) : QObject(parent) {}

QWidget* KRTextEditingCommands::focusedText()
{
    QWidget* focused = QApplication::focusWidget();
    // While the program is not active Qt reports no focus widget; the front window still remembers
    // which child had it last.
    if (!focused) {
        if (QWidget* front = KRCommandRouter::frontWindow())
            focused = front->focusWidget();
    }
    return fieldOf(focused) ? focused : nullptr;
}

void KRTextEditingCommands::validateMenuItem(KRMenuItemState& item) const
{
    const std::optional<TextField> field = fieldOf(focusedText());
    const QByteArray& action = item.action;
    if (!field) {
        item.enabled = false;
        return;
    }
    // Copy and Select All leave out the read-only test because they change nothing. For a password
    // field with selected text, Cut and Copy are off while Delete stays on.
    if (action == KRCommands::undo)
        item.enabled = !field->readOnly && field->canUndo;
    else if (action == KRCommands::redo)
        item.enabled = !field->readOnly && field->canRedo;
    else if (action == KRCommands::cut)
        item.enabled = !field->readOnly && field->hasSelection && !field->hidesText;
    else if (action == KRCommands::copy)
        item.enabled = field->hasSelection && !field->hidesText;
    else if (action == KRCommands::paste)
        item.enabled = !field->readOnly && field->canPaste;
    else if (action == KRCommands::deleteSelection)
        item.enabled = !field->readOnly && field->hasSelection;
    else if (action == KRCommands::selectAll)
        item.enabled = !field->isEmpty;
    else
        item.enabled = false;
}

void KRTextEditingCommands::undo(QObject*)
{
    perform(focusedText(), [](QLineEdit& line) { line.undo(); }, [](auto& edit) { edit.undo(); });
}

void KRTextEditingCommands::redo(QObject*)
{
    perform(focusedText(), [](QLineEdit& line) { line.redo(); }, [](auto& edit) { edit.redo(); });
}

void KRTextEditingCommands::cut(QObject*)
{
    perform(focusedText(), [](QLineEdit& line) { line.cut(); }, [](auto& edit) { edit.cut(); });
}

void KRTextEditingCommands::copy(QObject*)
{
    perform(focusedText(), [](QLineEdit& line) { line.copy(); }, [](auto& edit) { edit.copy(); });
}

void KRTextEditingCommands::paste(QObject*)
{
    perform(focusedText(), [](QLineEdit& line) { line.paste(); }, [](auto& edit) { edit.paste(); });
}

void KRTextEditingCommands::delete_(QObject*)
{
    // A line field's del() takes the character after the cursor when nothing is selected;
    // validateMenuItem() enables the command only with a selection.
    perform(focusedText(), [](QLineEdit& line) { line.del(); }, [](auto& edit) { deleteSelection(edit); });
}

void KRTextEditingCommands::selectAll(QObject*)
{
    perform(focusedText(), [](QLineEdit& line) { line.selectAll(); }, [](auto& edit) { edit.selectAll(); });
}
