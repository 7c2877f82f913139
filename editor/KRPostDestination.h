#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// Where a post goes and how it is filed there: the account's destination
// blogs and the one this editor's draft is bound to, the blog's categories and
// cross-posting services with those ticked for the post, and the category an
// editor opened from a category shows alone. Fetches the lists from the
// service; widget-free and on the main thread, its editor shows the panes.
class KRPostDestination : public QObject
{
    Q_OBJECT

public:
    explicit KRPostDestination(QObject* parent = nullptr);

    QVariantList destinations() const { return m_destinations; }
    // The destination the editor's draft is bound to; "" while it may change.
    QString boundDestinationUID() const { return m_boundDestinationUID; }
    void setBoundDestinationUID(const QString& uid) { m_boundDestinationUID = uid; }
    // The bound destination, else the account's current one, else "" (the account's default blog).
    QString currentDestinationUID() const;
    // The bound destination's name (from the destinations, else its host, else
    // the uid), or without one the account's "CurrentDestinationName".
    QString currentDestinationName() const;
    // The name the editor shows for the blog: the external blog's host when
    // the post goes there, else the destination's name, else the account's
    // default site.
    QString blogName() const;
    // Whether the blog the post goes to takes videos (always, off the hosted blog).
    bool acceptsVideo() const;

    QStringList categories() const { return m_categories; }
    QStringList selectedCategories() const { return m_selectedCategories; }
    void setSelectedCategories(const QStringList& names) { m_selectedCategories = names; }
    QVariantList crosspostServices() const { return m_crosspostServices; }
    QStringList selectedCrosspostUIDs() const { return m_selectedCrosspostUIDs; }
    void setSelectedCrosspostUIDs(const QStringList& uids) { m_selectedCrosspostUIDs = uids; }
    // The services' names, in order, without the unnamed.
    QStringList crosspostTitles() const;
    // A category or service ticked or unticked; false when nothing changed.
    bool setCategorySelected(const QString& name, bool selected);
    bool setCrosspostSelected(const QString& uid, bool selected);

    // A post started in a category: the category alone is listed and ticked.
    void startInCategory(const QString& name);
    QString initialCategoryName() const { return m_initialCategoryName; }
    // The initial category alone while it is set, else every category.
    QStringList displayedCategories() const;
    // Every category is shown from now on.
    void resetInitialCategory() { m_initialCategoryName.clear(); }
    // A category of `destination` ("" for any) was renamed: every list follows.
    // False when this post has nothing of it.
    bool renameCategory(const QString& destination, const QString& oldName, const QString& newName);

    // The destinations kept from the last fetch of any editor, when there are some.
    void refreshDestinationsFromCache();
    // Fetches the destinations again (not when an external blog is preferred).
    void refreshDestinationsCache();
    // Asks the hosted blog for its categories, and for its destinations and services.
    void downloadCategories();
    void downloadBlogs();
    // The blog's services as they arrived; a new post (`selectAll`) cross-posts to every one.
    void setCrosspostServices(const QVariantList& services, bool selectAll);

signals:
    void destinationsChanged();
    void categoriesArrived();
    // The blog's services arrived: the editor takes them (setCrosspostServices).
    void crosspostServicesArrived(const QVariantList& services);

private:
    static bool setSelected(QStringList& selection, const QString& value, bool selected);

    QVariantList m_destinations;
    QString m_boundDestinationUID;
    QStringList m_categories;
    QStringList m_selectedCategories;
    QVariantList m_crosspostServices;
    QStringList m_selectedCrosspostUIDs;
    QString m_initialCategoryName;
};
