#pragma once

#include <memory>

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>

#include "library/QBMovie.h"

class KRRoundedImageView;
class QAbstractItemView;
class QBMoviesModel;

// The row of the Movies list, painted: the poster, the title, a subtitle that
// says what the row is (the poster's user with a round avatar, a show's
// seasons, a season's episodes, a movie's year and director, an episode's air
// date), the disclosure triangle of shows and seasons, and on the selected
// search result, season or episode the button that starts a post about it.
class QBMovieCell : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 72;
    static constexpr int kPosterWidth = 40;
    static constexpr int kTriangleSize = 16;
    static constexpr int kAvatarSize = 18;

    // What a row shows and where, by the first rule its record matches.
    struct Layout
    {
        QString subtitle;
        int left = 18;              // the poster's and texts' inset
        int disclosureInset = 18;   // the triangle's inset
        bool triangleShown = false;
        bool avatarShown = false;
        int statusLeft = 0;         // the subtitle's offset after the avatar
    };
    static Layout layoutForMovie(const QBMovie& movie, bool needsInset);

    QBMovieCell(QBMoviesModel* model, QAbstractItemView* view);
    ~QBMovieCell() override;

    // Where the parts of a row lie, in the view's coordinates.
    QRect triangleRect(const QRect& row, const Layout& layout) const;
    QRect postButtonRect(const QRect& row) const;
    // The post button shows on the selected row of a record that no user posted.
    static bool showsPostButton(const QBMovie& movie, bool selected) { return selected && movie.username.isEmpty(); }

    // "quillby://post?text=" and the record's post text, encoded; empty without one.
    static QString postURL(const QBMovie& movie);
    // Posts "KROpenQuillbyURL" with that address.
    void startPost(const QBMovie& movie);
    void toggleDisclosure(int row);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    // The poster of a record without one is wanted (it is being drawn).
    void posterWanted(const QBMovie::Pointer& movie) const;

private:
    // The round avatar of an address as last drawn by its view; null until then.
    QPixmap avatarPicture(const QString& url) const;
    void refreshAvatar(const QString& url) const;

    QBMoviesModel* m_model;
    QPointer<QAbstractItemView> m_view;
    // One round avatar per address, drawn into the rows that show it.
    mutable QHash<QString, KRRoundedImageView*> m_avatars;
    mutable QHash<QString, QPixmap> m_avatarPictures;
    // The part a press went to, so that its release acts.
    enum class Part { None, Triangle, PostButton };
    Part m_pressed = Part::None;
    int m_pressedRow = -1;
};
