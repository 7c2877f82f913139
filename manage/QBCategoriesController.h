#pragma once

#include <optional>

#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include "manage/QBCategory.h"
#include "shell/helpers/KRRequestCounter.h"
#include "shell/records/KRPost.h"
#include "shell/seams/KRMenuItemState.h"

class KRHostnameButton;
class KRPostCell;
class KRPostListModel;
class KRPostTableView;
class QBCategoriesModel;
class QBCategoriesTableView;
class QBCategoryCell;
class QBProgressSpinner;
class QMenu;
class QPushButton;
class QSplitter;
struct HttpResponse;

// The Categories section: the current blog's categories with their numbers of
// posts above, the posts of the selected one below. A category is created in a
// new first row and renamed in its own row, both by typing its name there;
// Return keeps the name, Escape or choosing another row drops it.
class QBCategoriesController : public QWidget, public KRMenuValidator
{
    Q_OBJECT

public:
    static constexpr int kPostsLimit = 100;
    static constexpr int kMinimumPaneHeight = 120;

    explicit QBCategoriesController(QWidget* parent = nullptr);
    ~QBCategoriesController() override;

    // The section's Refresh.
    Q_INVOKABLE void fetchCategories();
    // The New Category command.
    Q_INVOKABLE void newCategory(QObject* sender);
    void validateMenuItem(KRMenuItemState& item) const override;

    // MARK: Wire form

    // "CurrentDestinationUID", "" when none is chosen.
    static QString currentDestinationUID();
    // The posts query of a category; "category" only with a uid.
    static QVariantMap postQueryArgumentsForCategory(const QBCategory& category);
    // A status outside 200 to 299 (none at all included), or an object answer holding "error".
    static bool responseHasError(const HttpResponse& response);
    // What a failed write's alert says.
    static QString errorMessage(const HttpResponse& response);
    // A create or rename answer merged into `category`; an answer that is no object changes nothing.
    static void updateCategoryFromResponse(QBCategory& category, const HttpResponse& response);
    // Whether two records stand for the same category: by uid, else by address, else by name.
    static bool categoryMatchesCategory(const QBCategory& a, const QBCategory& b);
    // The height of the upper list for a split view `height` high: 30 per cent,
    // kept 120 from either end; none while the view is too low for both.
    static std::optional<int> initialSplitPosition(int height, int dividerThickness);
    // The service's page of the blog's category filters.
    static QUrl editFiltersURL();

    // MARK: Lists

    void refreshCategoriesList();
    // The posts of the selected category.
    void fetchPosts();
    void restoreSelectedCategory(const QBCategoryRef& category, int fallbackRow);

    // MARK: Editing in place

    void editSelectedCategory();
    void startEditingCategory(const QBCategoryRef& category, int row);
    // The edit field's Return.
    void commitCategoryRename();
    // The edit field's Escape.
    void cancelCategoryRename();

    // MARK: Writes

    void createCategory(const QBCategoryRef& category, const QString& name);
    void updateCategory(const QBCategoryRef& category, const QString& name);
    void deleteSelectedCategory();
    void deleteCategory(const QBCategoryRef& category);

    // MARK: Posts and commands

    void newPostWithSelectedCategory();
    void editFilters();
    void openSelectedPost();
    void deleteSelectedPost();
    void openPostInBrowser();
    void copyPostLink();
    // Return or a double-click: renames in the categories list, opens in the posts list.
    void openRow(bool inCategories);

    // MARK: State, for the view and its tests

    const QList<QBCategoryRef>& categories() const;
    const QList<KRPostRef>& currentPosts() const { return m_currentPosts; }
    QBCategoryRef selectedCategory() const { return m_selectedCategory; }
    QBCategoryRef editingCategory() const { return m_editingCategory; }
    int editingCategoryRow() const { return m_editingCategoryRow; }
    bool isCreatingCategory() const { return m_isCreatingCategory; }
    QLineEdit* categoryEditField() const { return m_categoryEditField; }
    KRPostRef selectedPost() const;
    bool didSetInitialSplitPosition() const { return m_didSetInitialSplitPosition; }
    qreal categoriesAlpha() const { return m_categoriesAlpha; }
    qreal postsAlpha() const { return m_postsAlpha; }
    QBCategoriesTableView* categoriesTableView() const { return m_categoriesTable; }
    KRPostTableView* postsTableView() const { return m_postsTable; }
    QBCategoriesModel* categoriesModel() const { return m_categoriesModel; }
    QSplitter* splitView() const { return m_splitView; }
    QBProgressSpinner* progressSpinner() const { return m_progressSpinner; }
    KRHostnameButton* blogNameButton() const { return m_blogNameButton; }
    QPushButton* editFiltersButton() const { return m_editFiltersButton; }
    QMenu* categoryContextMenu() const { return m_categoryMenu; }
    QMenu* postContextMenu() const { return m_postMenu; }
    void selectCategoryRow(int row);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupViews();
    void setupMenus();
    void setupNotifications();
    void setupBlogName();
    void setInitialSplitPositionIfReady();
    void categorySelectionChanged();
    void updateMenuItems();
    void showEditField(int row);
    void placeEditField();
    void removeEditField();
    void focusCategoryRenameField();
    void finishEditingCategory(bool keepNewRowSelected = false);
    void removeNewCategoryRow();
    void reloadCategory(const QBCategoryRef& category);
    void removeCategory(const QBCategoryRef& category);
    void removeDeletedCategory(const QBCategoryRef& category);
    void showPosts(const QList<KRPostRef>& posts);
    void setCategoriesAlpha(qreal alpha);
    void setPostsAlpha(qreal alpha);
    void stopLoadingSidebarRow();
    void showMicropubError(const HttpResponse& response, const QString& title);
    void sendPostDeletion(const KRPostRef& post);
    bool categoriesHaveFocus() const;

    QBCategoriesTableView* m_categoriesTable = nullptr;
    QBCategoriesModel* m_categoriesModel = nullptr;
    QBCategoryCell* m_categoryCell = nullptr;
    KRPostTableView* m_postsTable = nullptr;
    KRPostListModel* m_postsModel = nullptr;
    KRPostCell* m_postCell = nullptr;
    QSplitter* m_splitView = nullptr;
    QBProgressSpinner* m_progressSpinner = nullptr;
    KRHostnameButton* m_blogNameButton = nullptr;
    QPushButton* m_editFiltersButton = nullptr;
    QMenu* m_categoryMenu = nullptr;
    QMenu* m_postMenu = nullptr;
    QList<KRPostRef> m_currentPosts;
    QBCategoryRef m_selectedCategory;
    QBCategoryRef m_editingCategory;
    int m_editingCategoryRow = -1;
    QPointer<QLineEdit> m_categoryEditField;
    bool m_isCreatingCategory = false;
    KRRequestCounter m_categoriesRequests;
    KRRequestCounter m_postsRequests;
    bool m_didSetInitialSplitPosition = false;
    qreal m_categoriesAlpha = 0;
    qreal m_postsAlpha = 0;
};
