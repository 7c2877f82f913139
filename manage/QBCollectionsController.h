#pragma once

#include <memory>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "manage/QBCollection.h"
#include "shell/helpers/KRRequestCounter.h"
#include "shell/seams/KRToolWindow.h"

class QBCollectionsModel;
class QBCollectionsTable;
class QBEditCollectionCell;
class QBProgressSpinner;
class QMenu;
class QMimeData;
struct HttpResponse;
namespace Ui {
class Collections;
}

// The blog's photo collections: listed with their numbers of uploads, made in a
// new first row, filled by dropping photos of the uploads grid onto a row,
// deleted after asking, their shortcodes copied, and opened in the uploads grid.
// Every change ends in a fresh listing, so the window shows what the blog holds.
class QBCollectionsController : public QObject, public KRToolWindow
{
    Q_OBJECT

public:
    QBCollectionsController();
    ~QBCollectionsController() override;

    static Factory toolWindowFactory(Factory next);

    QWidget* window() override;
    // Clears the selection and lists the collections again.
    void refresh() override;
    void fetchCollections();

    // MARK: Commands

    // A new row to name at the top; nothing when one is already there.
    void newCollection();
    // The new row's Return: creates the collection, or drops the row for a blank name.
    void updateCollection(const QString& name);
    // The new row's Escape.
    void cancelNewCollection();
    // Asks, then deletes the selected collection.
    void deleteCollection();
    void copyShortcode();
    // Shows the collection of `row` (the selected row when -1) in the uploads grid.
    void openRow(int row = -1);

    // MARK: Drops

    // Whether `data` may be dropped onto `row`: text of the grid onto a saved collection.
    bool validateDrop(const QMimeData* data, int row) const;
    // Adds the photo that the dropped HTML shows; false for anything else.
    bool acceptDrop(const QMimeData* data, int row);
    void addUploadURL(const QString& photoURL, const QBCollection& collection);
    // The "src" of the first "img" inside the body of `text` read as HTML; empty without one.
    static QString parseURLinHTML(const QString& text);

    // MARK: State, for the window and its tests

    const QList<QBCollection>& collections() const { return m_collections; }
    int selectedRow() const;
    void selectRow(int row);
    QBCollectionsTable* tableView() const;
    QBCollectionsModel* model() const { return m_model; }
    QBEditCollectionCell* editCell() const;
    QBProgressSpinner* progressSpinner() const;
    QMenu* contextMenu() const { return m_menu; }

private:
    void windowDidLoad();
    void showCollections(const QList<QBCollection>& collections);
    void placeEditCell();
    void sendDelete(const QBCollection& collection);
    void notifyCollections(QObject* sender);
    const QBCollection* selectedCollection() const;
    static void logFailure(const QString& format, const HttpResponse& response);

    QPointer<QWidget> m_window;
    std::unique_ptr<Ui::Collections> m_ui;
    QBCollectionsModel* m_model = nullptr;
    QMenu* m_menu = nullptr;
    QPointer<QBEditCollectionCell> m_editCell;
    QList<QBCollection> m_collections;
    // The new row's text, kept while the list is reloaded under it.
    QString m_newCollectionName;
    bool m_isCreatingCollection = false;
    KRRequestCounter m_listRequests;
};
