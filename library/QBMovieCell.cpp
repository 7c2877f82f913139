/*
 * Paints the rows of the Movies list and turns clicks on their triangle and Post button into
 * notifications. Painting and mouse handling take their geometry from the same layout and
 * rectangle helpers, so a change there moves the drawn part and its click area together. Posters
 * are asked for by a signal during painting, while avatars are rendered outside it and cached as
 * pictures for later paints. A press is remembered until its release, which decides whether to
 * act.
 */
#include "library/QBMovieCell.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include "library/QBMoviePosterImageView.h"
#include "library/QBMoviesModel.h"
#include "platform/NotificationCenter.h"
#include "shell/helpers/NamedColors.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/helpers/StringExtensions.h"
#include "shell/views/KRRoundedImageView.h"

namespace {

// QBMoviesController.cpp observes this same text; the two constants must stay equal or the
// triangle stops working.
const QString kToggleDisclosure = QStringLiteral("QBToggleMovieDisclosureNotification");

} // namespace

// The order of the tests matters, since a record can match several. A season with 10 episodes and
// a year takes the episodes rule: "10 episodes", at inset 64. With no episodes it would fall
// through to the year rule. Shows, seasons and episodes step in by 20: 44, 64, 84.
QBMovieCell::Layout QBMovieCell::layoutForMovie(const QBMovie& movie, bool needsInset)
{
    Layout layout;
    layout.avatarShown = !movie.profileImageURL.isEmpty();
    // With an avatar the subtitle starts 18 + 4 = 22 further right.
    layout.statusLeft = layout.avatarShown ? kAvatarSize + 4 : 0;
    // The wider inset of 44 lines up plain movies with shows, which leave room for a triangle.
    const int movieInset = needsInset ? 44 : 18;
    if (!movie.username.isEmpty()) {
        layout.subtitle = movie.displayUsername();
    } else if (movie.seasonsCount >= 1) {
        layout.subtitle = movie.displayYearSeasons();
        layout.left = 44;
        layout.triangleShown = true;
    } else if (movie.episodesCount >= 1) {
        layout.subtitle = movie.displayEpisodes();
        layout.left = 64;
        layout.disclosureInset = 36;
        layout.triangleShown = true;
    } else if (!movie.year.isEmpty()) {
        layout.subtitle = movie.displayYearDirector();
        layout.left = movieInset;
    } else if (movie.isSearchedEpisode) {
        layout.subtitle = movie.airDate;
        layout.left = 84;
    } else {
        layout.left = movieInset;
    }
    return layout;
}

// The view is the parent and so deletes the delegate. The model is held by a plain pointer and
// must outlive the painting.
QBMovieCell::QBMovieCell(QBMoviesModel* model, QAbstractItemView* view)
    : QStyledItemDelegate(view), m_model(model), m_view(view)
{
}

QBMovieCell::~QBMovieCell()
{
    // The avatar views have no parent widget, so nothing else deletes them.
    qDeleteAll(m_avatars);
}

QRect QBMovieCell::triangleRect(const QRect& row, const Layout& layout) const
{
    // With a disclosure inset of 18 the triangle starts at the row's left edge (18 - 16 - 2 = 0);
    // with a season's 36 it starts 18 further in.
    return QRect(row.left() + layout.disclosureInset - kTriangleSize - 2, row.center().y() - kTriangleSize / 2,
                 kTriangleSize, kTriangleSize);
}

QRect QBMovieCell::postButtonRect(const QRect& row) const
{
    return QRect(row.right() - 12 - 60, row.center().y() - 12, 60, 24);
}

QString QBMovieCell::postURL(const QBMovie& movie)
{
    // The empty result is what tells startPost to send nothing.
    if (movie.postText.isEmpty())
        return QString();
    return QStringLiteral("quillby://post?text=") + kr_urlEncoded(movie.postText);
}

void QBMovieCell::startPost(const QBMovie& movie)
{
    const QString url = postURL(movie);
    if (!url.isEmpty())
        NotificationCenter::defaultCenter().post(ShellNotifications::OpenQuillbyURL, this, {{ShellNotifications::KeyURL, url}});
}

void QBMovieCell::toggleDisclosure(int row)
{
    // This cell goes along as the sender, because the controller registers for notifications from
    // its own cell.
    if (row >= 0)
        NotificationCenter::defaultCenter().post(kToggleDisclosure, this, {{QStringLiteral("row"), row}});
}

// The first request for an address creates its view, queues a first picture and starts the load;
// it returns a null picture, and the row is painted without the avatar until the repaint. The maps
// are mutable because painting is const.
QPixmap QBMovieCell::avatarPicture(const QString& url) const
{
    const auto picture = m_avatarPictures.constFind(url);
    if (picture != m_avatarPictures.constEnd())
        return *picture;
    // Rows may be painted many times before the first picture exists; this test keeps them from
    // starting a second load.
    if (!m_avatars.contains(url)) {
        auto* avatar = new KRRoundedImageView;
        avatar->resize(kAvatarSize, kAvatarSize);
        m_avatars.insert(url, avatar);
        // The queued call and the load can outlast the cell, so they hold a guarded pointer
        // instead of a bare this.
        QPointer<const QBMovieCell> self(this);
        // Drawn into a picture later, never inside the list's own drawing.
        const auto refresh = [self, url] {
            QMetaObject::invokeMethod(
                const_cast<QBMovieCell*>(self.data()),
                [self, url] {
                    if (self)
                        self->refreshAvatar(url);
                },
                Qt::QueuedConnection);
        };
        // Takes a first picture of the view as it looks before its image arrives; the load gets
        // the same callback to replace it.
        refresh();
        avatar->loadFromURL(url, refresh);
    }
    return QPixmap();
}

void QBMovieCell::refreshAvatar(const QString& url) const
{
    KRRoundedImageView* avatar = m_avatars.value(url);
    if (!avatar)
        return;
    // Replaces the earlier picture of that address. The whole viewport is repainted, since several
    // rows may show the same user.
    m_avatarPictures.insert(url, avatar->grab());
    if (m_view)
        m_view->viewport()->update();
}

QSize QBMovieCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), kRowHeight);
}

void QBMovieCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QBMovie::Pointer movie = m_model->movieAt(index.row());
    if (!movie)
        return;
    const bool selected = option.state & QStyle::State_Selected;
    // Only a selection with focus gets the highlight colour and the matching text colours. Without
    // focus the row has a quieter fill and keeps its normal text.
    const bool emphasized = selected && (option.state & QStyle::State_HasFocus || (m_view && m_view->hasFocus()));
    const QPalette& palette = option.palette;
    const QRect row = option.rect;
    // Pen, font and render hints are put back by the restore at the end, so they do not leak into
    // the next row. The early return above comes before the save, which keeps the pair balanced.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (selected)
        painter->fillRect(row, emphasized ? palette.color(QPalette::Highlight)
                                          : qb_namedColor(QStringLiteral("color_row_unfocused_selection"), palette));
    const Layout layout = layoutForMovie(*movie, m_model->needsInset());

    if (layout.triangleShown) {
        QStyleOption arrow;
        arrow.rect = triangleRect(row, layout);
        arrow.palette = palette;
        // The style draws the branch arrow only for an item with State_Children; State_Open turns
        // it to the open form.
        arrow.state = QStyle::State_Children | QStyle::State_Item;
        if (m_model->isMovieOpen(*movie))
            arrow.state |= QStyle::State_Open;
        QApplication::style()->drawPrimitive(QStyle::PE_IndicatorBranch, &arrow, painter);
    }

    const QRectF poster(row.left() + layout.left, row.top() + 6, kPosterWidth, row.height() - 12);
    // Each paint of a row still without its image asks again, so the receiver has to drop repeats,
    // as fetchPoster does with its set of running downloads.
    if (!movie->posterImage.isNull())
        QBMoviePosterImageView::draw(*painter, movie->posterImage, poster, true);
    else if (!movie->posterURL.isEmpty())
        emit posterWanted(movie);

    const bool postButton = showsPostButton(*movie, selected);
    // For a show in a row starting at 0 this is 44 + 40 + 12 = 96. On the right the text stops 8
    // before the Post button, or 12 before the row's edge.
    const int textLeft = int(poster.right()) + 12;
    const int textRight = postButton ? postButtonRect(row).left() - 8 : row.right() - 12;
    const QColor text = emphasized ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    const QColor subtitle = emphasized ? palette.color(QPalette::HighlightedText)
                                       : qb_namedColor(QStringLiteral("color_date_text"), palette);
    QFont titleFont = option.font;
    titleFont.setBold(true);
    painter->setFont(titleFont);
    painter->setPen(text);
    // In a very narrow row the right limit can lie left of the text's start; the width then
    // becomes 0 instead of negative.
    const QRect title(textLeft, row.top() + 14, std::max(0, textRight - textLeft), QFontMetrics(titleFont).height());
    painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(titleFont).elidedText(movie->title, Qt::ElideRight, title.width()));

    const int subtitleTop = title.bottom() + 6;
    if (layout.avatarShown) {
        const QRect avatar(textLeft, subtitleTop, kAvatarSize, kAvatarSize);
        const QPixmap picture = avatarPicture(movie->profileImageURL);
        if (!picture.isNull())
            painter->drawPixmap(avatar, picture);
    }
    painter->setFont(option.font);
    painter->setPen(subtitle);
    // The offset applies even while the avatar is still null, so the text does not jump when the
    // picture arrives.
    const QRect status(textLeft + layout.statusLeft, subtitleTop, std::max(0, textRight - textLeft - layout.statusLeft),
                       kAvatarSize);
    painter->drawText(status, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(layout.subtitle, Qt::ElideRight, status.width()));

    if (postButton) {
        QStyleOptionButton button;
        button.rect = postButtonRect(row);
        button.text = QStringLiteral("Post");
        button.palette = palette;
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        if (m_pressed == Part::PostButton && m_pressedRow == index.row())
            button.state |= QStyle::State_Sunken;
        QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
    }
    painter->restore();
}

bool QBMovieCell::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                              const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease
        && event->type() != QEvent::MouseButtonDblClick)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QBMovie::Pointer movie = m_model->movieAt(index.row());
    // A right click or a Control-click is the list's: it opens the context menu.
    if (!movie || mouse->button() != Qt::LeftButton || (mouse->modifiers() & Qt::ControlModifier)) {
        // Forgets an earlier press, so a later left release does not complete it.
        m_pressed = Part::None;
        return false;
    }
    const Layout layout = layoutForMovie(*movie, m_model->needsInset());
    const QPoint point = mouse->position().toPoint();
    // The list gives delegates no selection state with mouse events.
    const bool selected = m_view && m_view->selectionModel() && m_view->selectionModel()->isSelected(index);
    Part part = Part::None;
    // The click area is 4 wider on each side than the drawing, 24 by 24 instead of 16 by 16. The
    // triangle is tested first and wins where the two parts overlap.
    if (layout.triangleShown && triangleRect(option.rect, layout).adjusted(-4, -4, 4, 4).contains(point))
        part = Part::Triangle;
    else if (showsPostButton(*movie, selected) && postButtonRect(option.rect).contains(point))
        part = Part::PostButton;
    // A double click counts as a press, so the second of two quick clicks acts on its own release
    // too.
    if (event->type() != QEvent::MouseButtonRelease) {
        m_pressed = part;
        m_pressedRow = index.row();
        if (part == Part::PostButton && m_view)
            m_view->viewport()->update(option.rect);
        return part != Part::None;
    }
    // The press is copied and cleared before the decision, so no outcome leaves it behind for the
    // next click.
    const Part pressed = m_pressed;
    const int pressedRow = m_pressedRow;
    m_pressed = Part::None;
    // A release acts only on the part and row that were pressed. One that ends elsewhere does
    // nothing but is still reported as handled, because its press was.
    if (pressed == Part::None || pressed != part || pressedRow != index.row())
        return pressed != Part::None;
    // The local shared pointer keeps the record alive even if the notification changes the list.
    if (part == Part::Triangle)
        toggleDisclosure(index.row());
    else
        startPost(*movie);
    if (m_view)
        m_view->viewport()->update(option.rect);
    return true;
}
