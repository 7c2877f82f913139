/*
 * Builds the toolbar's items and swaps the section buttons when the sidebar selection changes.
 * setupToolbar installs the Timeline set; after that updateToolbarForSidebarSelection passes
 * m_items to updateItems, whose callbacks make the same change to the actions and the QToolBar.
 * m_items and m_actions run in parallel, so an index means the same item in both, and a change to
 * one has to reach the other. New Post, New Note and Upload clicks go to the command router, while
 * Dictate calls the function given to the constructor.
 */
#include "timeline/KRToolbarController.h"

#include <QAction>
#include <QIcon>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include "shell/app/KRCommandRouter.h"
#include "shell/helpers/ImageExtensions.h"
#include "shell/helpers/SymbolIcons.h"
#include "shell/seams/KRCommands.h"
#include "timeline/KRSections.h"

const QString KRToolbarController::kProfileBox = QStringLiteral("ProfileBox");
const QString KRToolbarController::kFlexibleSpace = QStringLiteral("NSToolbarFlexibleSpaceItem");
const QString KRToolbarController::kUploadButton = QStringLiteral("UploadButton");
const QString KRToolbarController::kRecordAudioNote = QStringLiteral("RecordAudioNote");
const QString KRToolbarController::kNewNote = QStringLiteral("NewNote");
const QString KRToolbarController::kNewPost = QStringLiteral("NewPost");

namespace {

// Only these identifiers may be removed by updateItems. The account box, the space and New Post
// are not listed, so they stay even though they are never part of `wanted`.
bool isSectionItem(const QString& identifier)
{
    return identifier == KRToolbarController::kUploadButton ||
           identifier == KRToolbarController::kRecordAudioNote || identifier == KRToolbarController::kNewNote;
}

} // namespace

KRToolbarController::KRToolbarController(QToolBar* toolbar, QWidget* profileBox,
                                         std::function<void()> recordAudioNote, QObject* parent)
    : QObject(parent), m_toolbar(toolbar), m_profileBox(profileBox),
      m_recordAudioNote(std::move(recordAudioNote))
{
}

QStringList KRToolbarController::allowedItemIdentifiers()
{
    return {kProfileBox, kFlexibleSpace, kUploadButton, kRecordAudioNote, kNewNote, kNewPost};
}

QStringList KRToolbarController::wantedSectionItems(int kind, bool isUsingAI)
{
    if (kind == int(KRSectionKind::Uploads))
        return {kUploadButton};
    // The order matters: Dictate is placed relative to New Note, and the default list takes this
    // order as it is.
    if (kind == int(KRSectionKind::Notes))
        return isUsingAI ? QStringList{kRecordAudioNote, kNewNote} : QStringList{kNewNote};
    return {};
}

QStringList KRToolbarController::defaultItemIdentifiers(int kind, bool isUsingAI)
{
    return QStringList{kProfileBox, kFlexibleSpace} + wantedSectionItems(kind, isUsingAI) +
           QStringList{kNewPost};
}

void KRToolbarController::updateItems(QStringList& items, const QStringList& wanted,
                                      const std::function<void(int)>& removed,
                                      const std::function<void(int, const QString&)>& inserted)
{
    // Walks from the end so that a removal does not shift the items still to be checked, and the
    // index given to `removed` is right at that moment.
    for (int index = int(items.size()) - 1; index >= 0; --index) {
        if (isSectionItem(items[index]) && !wanted.contains(items[index])) {
            items.removeAt(index);
            if (removed)
                removed(index);
        }
    }
    // Example: with ProfileBox, space, NewNote, NewPost and both note buttons wanted, the search
    // for RecordAudioNote stops at NewNote, index 2, and inserts there. NewNote is then found at
    // index 3 and left alone, so its button survives.
    for (const QString& identifier : wanted) {
        int stop = -1;
        bool present = false;
        for (int index = 0; index < items.size(); ++index) {
            const QString& item = items[index];
            const bool stopsHere = item == kNewPost || (identifier == kRecordAudioNote && item == kNewNote);
            if (item == identifier)
                present = true;
            if (stopsHere) {
                stop = index;
                break;
            }
        }
        if (present)
            continue;
        // A list without a stopping item gets the new one at its end.
        const int at = stop >= 0 ? stop : int(items.size());
        items.insert(at, identifier);
        if (inserted)
            inserted(at, identifier);
    }
}

void KRToolbarController::setupToolbar()
{
    m_toolbar->setObjectName(QStringLiteral("TimelineToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->toggleViewAction()->setEnabled(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The size is read again for each item, so an identifier that makes no action leaves no gap in
    // the indices.
    for (const QString& identifier : defaultItemIdentifiers(int(KRSectionKind::Timeline), false))
        insertItem(int(m_items.size()), identifier);
}

QAction* KRToolbarController::itemForIdentifier(const QString& identifier) const
{
    const int index = int(m_items.indexOf(identifier));
    return index >= 0 ? m_actions.value(index) : nullptr;
}

// The action is made before either list is touched, so an identifier that gives none leaves
// m_items and m_actions the same length.
void KRToolbarController::insertItem(int index, const QString& identifier)
{
    QAction* action = makeItem(identifier);
    if (!action)
        return;
    // The new action goes before the one now at this index. Past the end value() gives null, and
    // insertAction then appends.
    m_toolbar->insertAction(m_actions.value(index), action);
    m_items.insert(index, identifier);
    m_actions.insert(index, action);
}

// Returns null for an unknown identifier, and also for the account box when the constructor was
// given no widget.
QAction* KRToolbarController::makeItem(const QString& identifier)
{
    // The button is also the connection's context, so the connection ends with it. The lambda
    // keeps only the pointer to the command's name, so that text must outlive the button.
    const auto routed = [](QAbstractButton* button, const char* command) {
        // Without a target: the command chain finds who answers it.
        QObject::connect(button, &QAbstractButton::clicked, button, [button, command] {
            if (KRCommandRouter* router = KRCommandRouter::shared())
                router->perform(command, button);
        });
    };
    QWidget* view = nullptr;
    if (identifier == kProfileBox) {
        view = m_profileBox;
    } else if (identifier == kFlexibleSpace) {
        // An empty widget that takes the spare width and so pushes the items after it to the far
        // end.
        view = new QWidget;
        view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    } else if (identifier == kNewPost) {
        auto* button = new QToolButton;
        const QIcon icon = kr_imageWithSystemSymbolName(QStringLiteral("square.and.pencil"), QStringLiteral("New Post"));
        button->setIcon(icon);
        button->setText(QStringLiteral("New Post"));
        button->setToolTip(QStringLiteral("New Post"));
        button->setAccessibleName(QStringLiteral("New Post"));
        // Without its icon the button shows its text, which needs its own width.
        if (icon.isNull()) {
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        } else {
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            button->setIconSize(QSize(SymbolIcons::kDesignSide, SymbolIcons::kDesignSide));
            button->setFixedSize(35, 30);
        }
        routed(button, KRCommands::newDocument);
        view = button;
    } else if (identifier == kRecordAudioNote) {
        auto* button = new QPushButton(QStringLiteral("Dictate..."));
        button->setToolTip(QStringLiteral("Dictate Note"));
        connect(button, &QPushButton::clicked, this, [this] {
            if (m_recordAudioNote)
                m_recordAudioNote();
        });
        view = button;
    } else if (identifier == kNewNote) {
        auto* button = new QPushButton(QStringLiteral("New Note"));
        routed(button, KRCommands::newNote);
        view = button;
    } else if (identifier == kUploadButton) {
        auto* button = new QPushButton(QStringLiteral("Upload..."));
        routed(button, KRCommands::promptForUpload);
        view = button;
    }
    if (!view)
        return nullptr;
    view->setObjectName(identifier);
    auto* action = new QWidgetAction(m_toolbar);
    action->setObjectName(identifier);
    // The action takes ownership of the view here, so deleting the action also deletes its button.
    action->setDefaultWidget(view);
    return action;
}

void KRToolbarController::updateToolbarForSidebarSelection(int kind, bool isUsingAI)
{
    updateItems(
        m_items, wantedSectionItems(kind, isUsingAI),
        [this](int index) {
            // updateItems has already dropped the identifier at this index; taking the action at
            // the same index brings the lists back in step.
            QAction* action = m_actions.takeAt(index);
            m_toolbar->removeAction(action);
            // removeAction only takes the action off the toolbar, so it is deleted here, and its
            // button goes with it.
            delete action;
        },
        [this](int index, const QString& identifier) {
            // updateItems already put the identifier in the list.
            m_items.removeAt(index);
            // insertItem puts the identifier back together with its action, so updateItems carries
            // on with the list it expects. `identifier` refers to an entry of the wanted list, not
            // of m_items, and so survives the removal above.
            insertItem(index, identifier);
        });
}
