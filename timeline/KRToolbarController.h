#pragma once

#include <functional>

#include <QObject>
#include <QStringList>

class QAction;
class QToolBar;
class QWidget;

// The main window's toolbar: the account box, a flexible space, the buttons of
// the current section and New Post. Only the section's buttons change with the
// section, and a button that stays wanted is not made again.
class KRToolbarController : public QObject
{
    Q_OBJECT

public:
    static const QString kProfileBox;
    static const QString kFlexibleSpace;
    static const QString kUploadButton;
    static const QString kRecordAudioNote;
    static const QString kNewNote;
    static const QString kNewPost;

    // `recordAudioNote` is the Dictate button's own target.
    KRToolbarController(QToolBar* toolbar, QWidget* profileBox, std::function<void()> recordAudioNote,
                        QObject* parent = nullptr);

    static QStringList allowedItemIdentifiers();
    static QStringList wantedSectionItems(int kind, bool isUsingAI);
    static QStringList defaultItemIdentifiers(int kind, bool isUsingAI);
    // Brings `items` in line with `wanted`: unwanted section items go (last first),
    // each wanted one missing is inserted before New Post (Dictate before New Note).
    // The callbacks see every removal and insertion as it is made to `items`.
    static void updateItems(QStringList& items, const QStringList& wanted,
                            const std::function<void(int index)>& removed = {},
                            const std::function<void(int index, const QString& identifier)>& inserted = {});

    void setupToolbar();
    void updateToolbarForSidebarSelection(int kind, bool isUsingAI);
    QStringList itemIdentifiers() const { return m_items; }
    // The toolbar's action of an item; null when it is not shown.
    QAction* itemForIdentifier(const QString& identifier) const;

private:
    QAction* makeItem(const QString& identifier);
    void insertItem(int index, const QString& identifier);

    QToolBar* m_toolbar;
    QWidget* m_profileBox;
    std::function<void()> m_recordAudioNote;
    QStringList m_items;
    QList<QAction*> m_actions;
};
