#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTextCursor>
#include <QVariantMap>

#include "platform/Clock.h"

class KRHighlightingTextView;
#include <QListWidget>

// The editor's list of user names for the "@"-name being typed. The text view
// offers the names it found in the cache of followed accounts; when it knows
// none for three letters or more, the service's user search is asked once for
// that name. The list shows under the caret; Up and Down move in it, Return
// inserts the chosen name through the text view, and Tab, Escape or a click
// close it without inserting anything. The list belongs to the partial name it
// was opened for: it closes as soon as the caret leaves that name, and a chosen
// name replaces that name and nothing else.
class KRUserCompletion : public QObject
{
    Q_OBJECT

public:
    explicit KRUserCompletion(KRHighlightingTextView* textView);
    ~KRUserCompletion() override;

    // An offer: {"string": the "@"-word, "array": names}. Ignored while an
    // input method composes.
    void handleAutoCompleteNotification(const QVariantMap& info);
    // A name was accepted: nothing is offered for a second.
    void resetAutoCompleteNotification();

    QString activeReplacementString() const { return m_activeReplacementString; }
    bool isResettingAutoComplete() const { return m_resettingAutoComplete; }
    // The names the list offers now: none while resetting.
    QStringList completions() const;
    bool isListShown() const;
    QListWidget* list() const { return m_list; }
    // Inserts the selected name as Return does; false when nothing is listed.
    bool insertSelectedCompletion();
    // The partial name the list was opened for ("@" included), as the text holds
    // it now; empty while no list is open.
    QString listedPartialName() const;

    static constexpr int kResetIntervalMs = 1000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void complete();
    void searchUsers(const QString& partial);
    void hideList();
    // Finds the offer's partial name just before the caret; false when the text
    // there is no longer that name (the offer came after the caret moved on).
    bool locatePartialName(const QString& partial);
    // Whether the caret is still inside the partial name, after its "@".
    bool isCaretInPartialName() const;
    void caretDidMove();

    QPointer<KRHighlightingTextView> m_textView;
    QString m_activeReplacementString;
    QStringList m_autoCompleteData;
    bool m_resettingAutoComplete = false;
    Clock::TimerId m_resetTimer = 0;
    // Names the service was asked about already: an empty answer ends the lookup.
    QSet<QString> m_searched;
    QPointer<QListWidget> m_list;
    // Selects the partial name the list was opened for; it follows the edits
    // made around it.
    QTextCursor m_partial;
};
