#pragma once

#include <memory>

#include <QSet>
#include <QWidget>

#include "library/QBMovie.h"
#include "shell/helpers/KRRequestCounter.h"

class QBListMessage;
class QBMovieCell;
class QBMoviesModel;
class QBMoviesTableView;
class QBProgressSpinner;
class QLineEdit;
class QMenu;
struct HttpResponse;

namespace Ui {
class Movies;
}

// The Movies section: the service's discover list of what its users watched,
// or a search of its catalogue of movies and shows. A show found by search
// opens into its seasons and a season into its episodes, fetched when opened.
// A search result, season or episode can start a post; any row opens in the
// browser or is copied as a link or as Markdown. Made anew on each visit.
class QBMoviesController : public QWidget
{
    Q_OBJECT

public:
    explicit QBMoviesController(QWidget* parent = nullptr);
    ~QBMoviesController() override;

    // Find.
    Q_INVOKABLE void focusSearch();

    void fetchDiscover();
    void fetchMoviesWithSearch(const QString& text);
    // The search field's action: a search from three characters, else an empty list.
    void search();

    // A double click or Return: a show or season opens or closes, another row
    // opens its page. `clickedRow` before the selection.
    void openRow(int clickedRow = -1);
    void openInBrowser();
    void copyLink();
    void copyMarkdown();
    void moveLeft();
    void moveRight();

    // The outline.
    void expandSeasons(const QBMovie::Pointer& movie, int row);
    void expandEpisodes(const QBMovie::Pointer& movie, int row);
    void movieCellDidToggleDisclosure(int row);

    QBMoviesModel* model() const { return m_model; }
    QBMovieCell* cell() const { return m_cell; }
    QBMoviesTableView* tableView() const;
    QLineEdit* searchField() const;
    QBProgressSpinner* progressSpinner() const;
    QMenu* contextMenu() const { return m_contextMenu; }
    int selectedRow() const;

private:
    void fetchList(const QString& path, const QVariantMap& query, QBMovie::Kind kind);
    void listDidLoad(const QBMovie::List& movies);
    void expand(const QBMovie::Pointer& movie, int row, bool seasons);
    // Opens or closes a show or a season; false for any other row.
    bool toggleOutline(const QBMovie::Pointer& movie, int row);
    void fetchPoster(const QBMovie::Pointer& movie);
    QBMovie::Pointer selectedMovie() const;

    std::unique_ptr<Ui::Movies> m_ui;
    QBMoviesModel* m_model;
    QBMovieCell* m_cell;
    QMenu* m_contextMenu;
    QBListMessage* m_message = nullptr;
    KRRequestCounter m_lists;
    // Records whose poster is on its way.
    QSet<const QBMovie*> m_fetchingPosters;
};
