#pragma once

#include <QObject>
#include <QStringList>

class QBoxLayout;
class QScrollArea;
class QWidget;
class KRCheckboxPaneView;
class KRPostDestination;

// The categories and cross-posting panes of one editor: a checkbox for each of
// the blog's categories and services, ticked as the destination has them, in a
// pane that is closed (0 high) or open to at most four rows. Whether each is
// open is remembered across editors. Ticks go to the destination.
class KRPostingPanes : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaximumHeight = 120;

    // `categoriesView` is the editor's categories pane in `layout`; the
    // cross-posting pane is made below it.
    KRPostingPanes(QScrollArea* categoriesView, QBoxLayout* layout, KRPostDestination& destination,
                   QObject* parent = nullptr);

    bool isShowingCategories() const { return m_isShowingCategories; }
    bool isShowingCrosspostServices() const { return m_isShowingCrosspostServices; }
    // Opens or closes a pane for this editor only (not remembered).
    void setShowingCategories(bool showing) { m_isShowingCategories = showing; }
    void setShowingCrosspostServices(bool showing) { m_isShowingCrosspostServices = showing; }
    // The user opens or closes a pane: remembered for the next editors. A pane
    // that showed only the initial category shows every category once it has
    // been closed for a second, or at once when it opens again.
    void toggleCategories();
    void toggleCrossposting();

    // Fill the panes again and size them.
    void updateCategoriesPane();
    void updateCrosspostPane();
    // Every category shows from now on.
    void resetInitialCategoryDisplay();

    QWidget* categoriesPane() const;
    QWidget* crosspostPane() const;
    KRCheckboxPaneView* categoriesPaneView() const { return m_categoriesPaneView; }
    KRCheckboxPaneView* crosspostPaneView() const { return m_crosspostPaneView; }
    // 0 when closed, else at most four rows of 30.
    int categoriesPaneHeight() const { return m_categoriesHeight; }
    int crosspostPaneHeight() const { return m_crosspostHeight; }
    static int calculatedPaneHeightForTitles(const QStringList& titles, int width);

signals:
    // A box of these panes was ticked or unticked.
    void selectionChanged();

private:
    void checkboxChanged(QObject* sender);

    QScrollArea* m_categoriesView;
    QScrollArea* m_crosspostView;
    KRPostDestination& m_destination;
    KRCheckboxPaneView* m_categoriesPaneView;
    KRCheckboxPaneView* m_crosspostPaneView;
    bool m_isShowingCategories = false;
    bool m_isShowingCrosspostServices = false;
    int m_categoriesHeight = 0;
    int m_crosspostHeight = 0;
    quint64 m_resetInitialCategoryTimer = 0;
};
