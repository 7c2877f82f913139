#pragma once

#include <QObject>
#include <QPointer>

#include "shell/seams/KRMenuItemState.h"

class QWidget;

// The Edit menu's Undo, Redo, Cut, Copy, Paste, Delete and Select All, acting on
// the text that has the keyboard focus (a line, a plain or a rich text field).
// It heads the command chain while such text is focused, so that Delete there
// deletes the selected text and not the selected row of a pane.
class KRTextEditingCommands : public QObject, public KRMenuValidator
{
    Q_OBJECT

public:
    explicit KRTextEditingCommands(QObject* parent = nullptr);

    // The focused text field of the active window (else of the window in
    // front); null when the focus is on anything else.
    static QWidget* focusedText();

    void validateMenuItem(KRMenuItemState& item) const override;

    Q_INVOKABLE void undo(QObject* sender);
    Q_INVOKABLE void redo(QObject* sender);
    Q_INVOKABLE void cut(QObject* sender);
    Q_INVOKABLE void copy(QObject* sender);
    Q_INVOKABLE void paste(QObject* sender);
    Q_INVOKABLE void delete_(QObject* sender);
    Q_INVOKABLE void selectAll(QObject* sender);
};
