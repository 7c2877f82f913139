/*
 * Shows a popup of user names under the caret and puts the chosen one into the text. An offer
 * arrives as a notification, is matched against the text just before the caret, and opens the list
 * if it has names. An offer without names may start a search at the service, whose answer is
 * posted as the same notification and so takes the same path. While the list is open, the view's
 * key presses pass through eventFilter() first, and each caret move checks that the caret is still
 * in the name held by m_partial. After a name is accepted, completions() stays empty until a timer
 * ends the pause.
 */
#include "editor/KRUserCompletion.h"

#include <algorithm>

#include <QKeyEvent>
#include <QListWidget>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include "editor/EditorNotifications.h"
#include "editor/KRHighlightingTextView.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "shell/service/KRClient.h"

namespace {

// Whether an input method is composing text in the view.
bool isComposing(const QPlainTextEdit& view)
{
    // Text being composed lives in the layout of the caret's block, not in the document, so an
    // offer could not be matched against it.
    const QTextBlock block = view.textCursor().block();
    return block.isValid() && block.layout() && !block.layout()->preeditAreaText().isEmpty();
}

} // namespace

KRUserCompletion::KRUserCompletion(KRHighlightingTextView* textView) : QObject(textView), m_textView(textView)
{
    auto& center = NotificationCenter::defaultCenter();
    // The view is passed along here because searchUsers() posts its answer with the same view.
    center.addObserver(
        this, EditorNotifications::FoundUserAutoComplete,
        [this](const Notification& notification) {
            handleAutoCompleteNotification(
                notification.userInfo.value(EditorNotifications::KeyFoundUserAutoComplete).toMap());
        },
        textView);
    center.addObserver(this, EditorNotifications::ResetUserAutoComplete,
                       [this](const Notification&) { resetAutoCompleteNotification(); });
    textView->installEventFilter(this);
    connect(textView, &QPlainTextEdit::cursorPositionChanged, this, [this] { caretDidMove(); });
}

KRUserCompletion::~KRUserCompletion()
{
    // The timer's callback writes to this object, so it must not outlive it.
    Clock::current().cancel(m_resetTimer);
    // The list is a child of the window, not of this object. If the window went first, the
    // QPointer is null and the delete does nothing.
    delete m_list;
}

void KRUserCompletion::handleAutoCompleteNotification(const QVariantMap& info)
{
    if (!m_textView || isComposing(*m_textView))
        return;
    const QStringList names = info.value(QStringLiteral("array")).toStringList();
    // Kept for a search answer too: it arrives later and is posted with the string stored here by
    // then.
    m_activeReplacementString = info.value(QStringLiteral("string")).toString();
    // Not followed: the service may know the name from three letters on, and is
    // asked once per name (an answer without names ends the lookup).
    if (names.isEmpty() && m_activeReplacementString.size() >= 4 && !m_searched.contains(m_activeReplacementString)) {
        // With the "@" counted, "@ann" has 4 units and is asked about, "@an" has 3 and is not.
        // Noted before the request goes out, so an empty answer posted back for the same string
        // does not start another one.
        m_searched.insert(m_activeReplacementString);
        QString partial = m_activeReplacementString;
        if (partial.startsWith(QLatin1Char('@')))
            partial.remove(0, 1);
        searchUsers(partial);
    }
    // An empty offer replaces the names as well, which makes complete() close the list of the
    // offer before.
    m_autoCompleteData = names;
    if (!locatePartialName(m_activeReplacementString)) {
        hideList();
        return;
    }
    complete();
}

bool KRUserCompletion::locatePartialName(const QString& partial)
{
    // Cleared first, so that each failing return below leaves no name behind to be replaced.
    m_partial = QTextCursor();
    if (!m_textView || partial.isEmpty() || m_textView->textCursor().hasSelection())
        return false;
    const int caret = m_textView->textCursor().position();
    // With the caret at 10 and "@ann" as the partial name, the candidate is [6, 10).
    const int start = caret - int(partial.size());
    if (start < 0)
        return false;
    QTextCursor found(m_textView->document());
    found.setPosition(start);
    found.setPosition(caret, QTextCursor::KeepAnchor);
    QString text = found.selectedText();
    // selectedText() gives a paragraph break as U+2029, which would not compare equal to a line
    // feed.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    if (text != partial)
        return false;
    m_partial = found;
    return true;
}

QString KRUserCompletion::listedPartialName() const
{
    if (!isListShown() || m_partial.isNull())
        return {};
    QString text = m_partial.selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

// For "@ann" at [6, 10) the positions 7 to 10 count as inside; 6, in front of the "@", does not. A
// name deleted from the text leaves the cursor without a selection, which counts as outside.
bool KRUserCompletion::isCaretInPartialName() const
{
    if (!m_textView || m_partial.isNull() || !m_partial.hasSelection())
        return false;
    const QTextCursor caret = m_textView->textCursor();
    if (caret.hasSelection())
        return false;
    // After the "@", up to the end of the name.
    return caret.position() > m_partial.selectionStart() && caret.position() <= m_partial.selectionEnd();
}

void KRUserCompletion::caretDidMove()
{
    if (isListShown() && !isCaretInPartialName())
        hideList();
}

void KRUserCompletion::searchUsers(const QString& partial)
{
    QPointer<KRUserCompletion> self(this);
    KRClient::withPath(QStringLiteral("/users/search"))
        .getWithQueryArguments({{QStringLiteral("q"), partial}}, [self](const HttpResponse& response) {
            // A failed answer, or one that is no list, posts nothing; the name stays in m_searched
            // and is not asked about again.
            if (response.error || response.parsed.typeId() != QMetaType::QVariantList)
                return;
            QStringList names;
            for (const QVariant& user : response.parsed.toList()) {
                const QVariant name = user.toMap().value(QStringLiteral("username"));
                if (name.typeId() == QMetaType::QString)
                    names << name.toString();
            }
            // The object may be gone when the answer comes, so the members are reached through the
            // guarded pointer, and not before the main thread has taken over.
            Dispatch::main(self, [self, names] {
                if (!self->m_textView)
                    return;
                // Offered as the text view offers, for the name typed by now.
                NotificationCenter::defaultCenter().post(
                    EditorNotifications::FoundUserAutoComplete, self->m_textView,
                    {{EditorNotifications::KeyFoundUserAutoComplete,
                      QVariantMap{{QStringLiteral("string"), self->m_activeReplacementString},
                                  {QStringLiteral("array"), names}}}});
            });
        });
}

void KRUserCompletion::resetAutoCompleteNotification()
{
    m_autoCompleteData.clear();
    m_activeReplacementString = QStringLiteral("");
    m_resettingAutoComplete = true;
    hideList();
    // The inserted name changes the text: no list for it.
    Clock::current().cancel(m_resetTimer);
    // Counted from the latest reset: with resets at 0 and 600 ms, the pause ends at 1600 ms. Its
    // end opens no list by itself; that takes a new offer.
    m_resetTimer = Clock::current().schedule(kResetIntervalMs, this, [this] { m_resettingAutoComplete = false; });
}

QStringList KRUserCompletion::completions() const
{
    return m_resettingAutoComplete ? QStringList() : m_autoCompleteData;
}

bool KRUserCompletion::isListShown() const
{
    return m_list && m_list->isVisible();
}

void KRUserCompletion::complete()
{
    const QStringList names = completions();
    if (names.isEmpty() || !m_textView) {
        hideList();
        return;
    }
    QWidget* window = m_textView->window();
    // A child of the window can reach beyond the edges of the view. If the view has moved to
    // another window, the old list would sit in the wrong one and is made anew.
    if (!m_list || m_list->parentWidget() != window) {
        delete m_list;
        m_list = new QListWidget(window);
        m_list->setObjectName(QStringLiteral("UserCompletionList"));
        m_list->setFocusPolicy(Qt::NoFocus);
        m_list->setSelectionMode(QAbstractItemView::SingleSelection);
        m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // A click chooses nothing: only Return inserts a name.
        connect(m_list, &QListWidget::itemClicked, this, [this] { hideList(); });
    }
    m_list->clear();
    m_list->addItems(names);
    // Return works at once, since a row is selected from the start.
    m_list->setCurrentRow(0);
    // The list grows to 8 rows and scrolls beyond that: 3 names in rows of 18 pixels take 54 plus
    // the frame, 20 names take 144.
    const int rows = std::min(int(names.size()), 8);
    const int rowHeight = std::max(m_list->sizeHintForRow(0), 16);
    m_list->resize(std::max(180, m_list->sizeHintForColumn(0) + 24), rows * rowHeight + 2 * m_list->frameWidth());
    const QRect caret = m_textView->cursorRect();
    // cursorRect() counts from the viewport, while the list is placed in the window's coordinates.
    m_list->move(m_textView->viewport()->mapTo(window, caret.bottomLeft() + QPoint(0, 2)));
    m_list->show();
    m_list->raise();
}

void KRUserCompletion::hideList()
{
    if (m_list)
        m_list->hide();
}


bool KRUserCompletion::insertSelectedCompletion()
{
    if (!isListShown() || !m_textView || !m_list->currentItem())
        return false;
    const QString name = m_list->currentItem()->text();
    // Only the name the list was opened for is replaced, wherever the caret is in it.
    const QString partial = listedPartialName();
    if (!isCaretInPartialName() || !partial.startsWith(QLatin1Char('@')) ||
        partial.contains(QLatin1Char(' '))) {
        hideList();
        return false;
    }
    // The part after its last "@", as the view widens it for names with a host.
    const int location = m_partial.selectionStart() + int(partial.lastIndexOf(QLatin1Char('@'))) + 1;
    // For "@ann@ho" starting at 6, the last "@" is at index 4, so the location is 11, the end 13,
    // and just "ho" is replaced.
    const int end = m_partial.selectionEnd();
    // Closed before the text changes: the caret moves made by the insertion then find no open
    // list. The name and both positions are already copied.
    hideList();
    m_textView->insertCompletion(name, location, end - location);
    return true;
}

bool KRUserCompletion::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_textView || !isListShown())
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) {
        hideList();
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down: {
            const int step = key->key() == Qt::Key_Up ? -1 : 1;
            // Clamped, so the selection stops at the first and last row instead of wrapping
            // around.
            m_list->setCurrentRow(std::clamp(m_list->currentRow() + step, 0, m_list->count() - 1));
            return true;
        }
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // When nothing could be inserted this is false, and the view gets the key as an
            // ordinary Return.
            return insertSelectedCompletion();
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            hideList();
            return true;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
