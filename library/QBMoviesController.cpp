/*
 * Runs the Movies section: it loads the discover list and searches into the model, opens and
 * closes shows and seasons, fetches posters, and opens or copies links. Keys, double clicks and
 * the menu arrive as signals, the cell's triangle as a notification. Answers arrive later and are
 * applied through Dispatch::main, when the list may have changed. Each is therefore checked again
 * there: whole lists by a request number, child rows by their key in the model's open lists, and
 * single rows by looking up their record.
 */
#include "library/QBMoviesController.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QUrl>

#include "library/QBListMessage.h"
#include "library/QBMovieCell.h"
#include "library/QBMoviesModel.h"
#include "library/QBMoviesTableView.h"
#include "platform/Dispatch.h"
#include "platform/HttpRequest.h"
#include "platform/ImageDownload.h"
#include "platform/NotificationCenter.h"
#include "shell/helpers/BrowserLinks.h"
#include "shell/helpers/StringExtensions.h"
#include "shell/service/KRClient.h"
#include "timeline/QBProgressSpinner.h"
#include "timeline/TimelineNotifications.h"
#include "ui_Movies.h"

namespace {

// Must equal the text QBMovieCell.cpp posts under, or clicks on the triangle are not heard.
const QString kToggleDisclosure = QStringLiteral("QBToggleMovieDisclosureNotification");

// The same test as openableURL makes, here for poster addresses.
bool isWebAddress(const QString& url)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !parsed.host().isEmpty();
}

} // namespace

QBMoviesController::QBMoviesController(QWidget* parent)
    : QWidget(parent),
      m_ui(std::make_unique<Ui::Movies>()),
      m_model(new QBMoviesModel(this)),
      m_contextMenu(new QMenu(this))
{
    setObjectName(QStringLiteral("Movies"));
    // Creates the table, search field and spinner, so everything below depends on it having run.
    m_ui->setupUi(this);
    QBMoviesTableView* table = m_ui->tableView;
    // Comes before the selection model is connected below: setting a model gives the view a new
    // selection model, and an earlier connection would watch the old one.
    table->setModel(m_model);
    m_cell = new QBMovieCell(m_model, table);
    m_message = new QBListMessage(table);
    table->setItemDelegate(m_cell);

    connect(table, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    connect(table, &QBRecordsListView::returnPressed, this, [this] { openRow(); });
    connect(table, &QBMoviesTableView::moveLeft, this, [this] { moveLeft(); });
    connect(table, &QBMoviesTableView::moveRight, this, [this] { moveRight(); });
    // The row in the signal is ignored, because the menu's actions work on the selected row.
    connect(table, &QBRecordsListView::menuRequestedForRow, this,
            [this](int, const QPoint& globalPos) { m_contextMenu->popup(globalPos); });
    // The post button shows on the selected row only.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, table->viewport(),
            qOverload<>(&QWidget::update));
    connect(m_cell, &QBMovieCell::posterWanted, this, [this](const QBMovie::Pointer& movie) { fetchPoster(movie); });
    connect(m_ui->searchField, &QLineEdit::returnPressed, this, [this] { search(); });

    QAction* browser = m_contextMenu->addAction(qb_openInBrowserString(), this, [this] { openInBrowser(); });
    browser->setObjectName(QStringLiteral("browserMenuItem"));
    m_contextMenu->addAction(QStringLiteral("Copy Link"), this, [this] { copyLink(); });
    m_contextMenu->addAction(QStringLiteral("Copy Markdown"), this, [this] { copyMarkdown(); });

    // The last argument limits this to the controller's own cell, so the row number refers to this
    // controller's list.
    NotificationCenter::defaultCenter().addObserver(
        this, kToggleDisclosure,
        [this](const Notification& notification) {
            const QVariant row = notification.userInfo.value(QStringLiteral("row"));
            // A missing row would convert to 0 and toggle the first row.
            if (row.isValid())
                movieCellDidToggleDisclosure(row.toInt());
        },
        m_cell);
    // Comes last because it uses the message and the model at once.
    fetchDiscover();
}

// Defined here, where ui_Movies.h makes Ui::Movies a complete type that the unique pointer can
// delete.
QBMoviesController::~QBMoviesController() = default;

QBMoviesTableView* QBMoviesController::tableView() const
{
    return m_ui->tableView;
}

QLineEdit* QBMoviesController::searchField() const
{
    return m_ui->searchField;
}

QBProgressSpinner* QBMoviesController::progressSpinner() const
{
    return m_ui->progressSpinner;
}

void QBMoviesController::focusSearch()
{
    m_ui->searchField->setFocus(Qt::ShortcutFocusReason);
    m_ui->searchField->selectAll();
}

int QBMoviesController::selectedRow() const
{
    return m_ui->tableView->selectedRow();
}

QBMovie::Pointer QBMoviesController::selectedMovie() const
{
    return m_model->movieAt(selectedRow());
}

// MARK: - Lists

void QBMoviesController::fetchDiscover()
{
    fetchList(QStringLiteral("/movies/discover"), {}, QBMovie::Kind::Discover);
}

void QBMoviesController::fetchMoviesWithSearch(const QString& text)
{
    fetchList(QStringLiteral("/movies/search"), {{QStringLiteral("q"), text}}, QBMovie::Kind::Search);
}

void QBMoviesController::search()
{
    const QString text = m_ui->searchField->text();
    // The text counts as typed, spaces included. Two characters or fewer, and so an emptied field
    // too, clear the list without a request.
    if (text.size() < 3) {
        // A list still on its way would fill the emptied list.
        m_lists.next();
        m_message->hide();
        m_model->setMovies({});
        // The answer given up above will not reach listDidLoad, which would otherwise stop the
        // spinner.
        m_ui->progressSpinner->stopAnimation();
        return;
    }
    // Stopped again in listDidLoad, which runs for a failed answer as well.
    m_ui->progressSpinner->startAnimation();
    fetchMoviesWithSearch(text);
}

// Takes a number for the request, empties the list and fills it when the answer comes. Of two
// overlapping searches only the one asked for later is shown, since taking its number makes the
// earlier one stale.
void QBMoviesController::fetchList(const QString& path, const QVariantMap& query, QBMovie::Kind kind)
{
    const quint64 request = m_lists.next();
    // The list stays empty until its answer arrives.
    m_message->hide();
    m_model->setMovies({});
    // The controller may be destroyed while the request runs, so the callback holds a guarded
    // pointer.
    QPointer<QBMoviesController> self(this);
    KRClient::withPath(path).getWithQueryArguments(
        query, [self, request, kind](const HttpResponse& response) {
            const std::optional<QBMovie::List> answer = QBMovie::moviesFromAnswer(response.parsed, kind);
            // A failed answer becomes an empty list as well, but without the message, since
            // nothingFound requires a readable answer.
            const QBMovie::List movies = answer.value_or(QBMovie::List());
            // A search that found nothing says so: an empty list reads as one still on its way.
            const bool nothingFound = answer && movies.isEmpty() && kind == QBMovie::Kind::Search;
            Dispatch::main(self, [self, request, movies, nothingFound] {
                // A list asked for later wins, whichever arrives first.
                if (!self->m_lists.isLatest(request))
                    return;
                self->listDidLoad(movies);
                if (nothingFound)
                    self->m_message->show(QStringLiteral("No results"));
            });
        });
}

void QBMoviesController::listDidLoad(const QBMovie::List& movies)
{
    // The set holds bare record addresses. A new record could be given the address of a freed one
    // and would then pass for a poster already being fetched.
    m_fetchingPosters.clear();
    m_model->setMovies(movies);
    NotificationCenter::defaultCenter().post(TimelineNotifications::TimelineDidStopLoading, this);
    m_ui->progressSpinner->stopAnimation();
}

// MARK: - Posters

void QBMoviesController::fetchPoster(const QBMovie::Pointer& movie)
{
    // Painting asks for the same poster again and again, so this drops records that have their
    // image or are already in the set, and addresses that are not on the web.
    if (!movie || !movie->posterImage.isNull() || m_fetchingPosters.contains(movie.get()) || !isWebAddress(movie->posterURL))
        return;
    // The entry is removed only when an image arrives. A failed download leaves it in place, so
    // repaints do not start it over; the next list to load clears it.
    m_fetchingPosters.insert(movie.get());
    QPointer<QBMoviesController> self(this);
    // A plain request: posters are on other hosts, which get no token.
    ImageDownload::start(HttpRequest(QStringLiteral("GET"), movie->posterURL), ImageDecoder::kSmallPicture,
                         [self, movie](const HttpResponse& response, const QImage& image) {
                             // Only an answer that calls itself a picture, as the client reads them.
                             if (image.isNull() || !ImageDownload::isPictureAnswer(response))
                                 return;
                             // The captured shared pointer keeps the record alive even if its list
                             // has been replaced meanwhile.
                             Dispatch::main(self, [self, movie, image] {
                                 movie->posterImage = image;
                                 self->m_fetchingPosters.remove(movie.get());
                                 // The row is looked up now, because opening or closing other rows
                                 // may have moved it.
                                 self->m_model->movieDidChange(self->m_model->rowOf(movie.get()));
                             });
                         });
}

// MARK: - Outline

void QBMoviesController::expandSeasons(const QBMovie::Pointer& movie, int row)
{
    expand(movie, row, true);
}

void QBMoviesController::expandEpisodes(const QBMovie::Pointer& movie, int row)
{
    expand(movie, row, false);
}

// Opens, closes or ignores, depending on what the model holds under the key: no entry means
// closed, an empty list means loading, a filled list means open. Seasons and episodes share this
// code and differ in the map, the key, the path and the kind of the children.
void QBMoviesController::expand(const QBMovie::Pointer& movie, int row, bool seasons)
{
    // The id is part of both the request path and the key, so a record without one cannot be
    // expanded.
    if (!movie || movie->tmdbID.isEmpty() || !m_model->isValidRow(row))
        return;
    QHash<QString, QBMovie::List>& open = seasons ? m_model->openSeasons() : m_model->openEpisodes();
    // Seasons are keyed by id and season number, such as "603-2", so that seasons sharing one id
    // open independently.
    const QString key = seasons ? movie->tmdbID : movie->episodeKey();
    if (open.contains(key)) {
        // Open: the call closes it; still loading: nothing.
        if (!open.value(key).isEmpty())
            m_model->collapseRow(m_model->rowOf(movie.get()));
        return;
    }
    // The empty list marks the row as loading before the request goes out, so a second click
    // meanwhile does not send another.
    open.insert(key, {});
    m_model->movieDidChange(row);
    m_ui->progressSpinner->startAnimation();
    const QString id = kr_urlEncoded(movie->tmdbID);
    // For id 603 the paths are /movies/discover/603 for its seasons and
    // /movies/discover/603/seasons/2 for the episodes of season 2.
    const KRClient client = seasons ? KRClient::withFormat(QStringLiteral("/movies/discover/%1"), id)
                                    : KRClient::withFormat(QStringLiteral("/movies/discover/%1/seasons/%2"), id,
                                                           movie->seasonNumber);
    QPointer<QBMoviesController> self(this);
    // The record is captured but not the row number, which may be out of date by the time the
    // answer arrives.
    client.getWithQueryArguments({}, [self, movie, key, seasons](const HttpResponse& response) {
        const std::optional<QBMovie::List> children = QBMovie::moviesFromAnswer(
            response.parsed, seasons ? QBMovie::Kind::Season : QBMovie::Kind::Episode);
        Dispatch::main(self, [self, movie, key, seasons, children] {
            // Stands before the early returns, so that each way out stops the spinner.
            self->m_ui->progressSpinner->stopAnimation();
            QBMoviesModel* model = self->m_model;
            QHash<QString, QBMovie::List>& open = seasons ? model->openSeasons() : model->openEpisodes();
            // Closed meanwhile.
            if (children && !open.contains(key))
                return;
            // Negative when the record has left the list, for example after a new search.
            const int at = model->rowOf(movie.get());
            if (!children || children->isEmpty() || at < 0) {
                // Removing the loading mark makes the row closed again. Otherwise it would count
                // as loading for good and later clicks would be ignored.
                open.remove(key);
                model->movieDidChange(at);
                return;
            }
            // Replaces the loading mark; the open list and the new rows share the same records.
            open.insert(key, *children);
            model->insertAfter(at, *children);
        });
    });
}

// Returns whether the record is of a kind that expands, not whether anything opened: a show
// without an id still gives true. Seasons are tested first, as in the cell's layout.
bool QBMoviesController::toggleOutline(const QBMovie::Pointer& movie, int row)
{
    if (movie->hasSeasons())
        expandSeasons(movie, row);
    else if (movie->hasEpisodes())
        expandEpisodes(movie, row);
    else
        return false;
    return true;
}

void QBMoviesController::movieCellDidToggleDisclosure(int row)
{
    const QBMovie::Pointer movie = m_model->movieAt(row);
    if (movie && !toggleOutline(movie, row))
        m_model->movieDidChange(row);
}

void QBMoviesController::openRow(int clickedRow)
{
    // A negative row, as when Return is pressed, stands for the selection.
    const int row = clickedRow >= 0 ? clickedRow : selectedRow();
    const QBMovie::Pointer movie = m_model->movieAt(row);
    // The order makes expanding win over browsing: a show or season does not open its page here,
    // even if it has a link.
    if (movie && !toggleOutline(movie, row) && !movie->openableURL().isEmpty())
        qb_openInBrowser(movie->openableURL());
}

void QBMoviesController::moveLeft()
{
    const int row = selectedRow();
    const QBMovie::Pointer movie = m_model->movieAt(row);
    if (!movie)
        return;
    // An open row is closed first, and the selection stays on it. Only a closed row or one without
    // children passes the selection up to its parent, so repeated presses climb the outline step
    // by step.
    if ((movie->hasSeasons() || movie->hasEpisodes()) && m_model->isMovieOpen(*movie)) {
        m_model->collapseRow(row);
        return;
    }
    const int parent = m_model->parentRowForRow(row);
    if (parent < 0)
        return;
    m_ui->tableView->selectRow(parent);
    m_ui->tableView->scrollTo(m_model->index(parent));
}

void QBMoviesController::moveRight()
{
    const int row = selectedRow();
    if (const QBMovie::Pointer movie = m_model->movieAt(row))
        toggleOutline(movie, row);
}

// MARK: - Context menu

void QBMoviesController::openInBrowser()
{
    const QBMovie::Pointer movie = selectedMovie();
    if (movie && !movie->openableURL().isEmpty())
        qb_openInBrowser(movie->openableURL());
}

void QBMoviesController::copyLink()
{
    const QBMovie::Pointer movie = selectedMovie();
    // Copying accepts whatever link the record has, while opening in the browser requires a web
    // address with a host.
    if (!movie || movie->url.isEmpty())
        return;
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(movie->url);
}

void QBMoviesController::copyMarkdown()
{
    const QBMovie::Pointer movie = selectedMovie();
    if (!movie || movie->url.isEmpty())
        return;
    QGuiApplication::clipboard()->clear();
    // Title and link are filled in together, so a "%2" within the title stays as it is.
    QGuiApplication::clipboard()->setText(QStringLiteral("[%1](%2)").arg(movie->title, movie->url));
}
