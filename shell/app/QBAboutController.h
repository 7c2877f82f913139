#pragma once

#include <memory>

#include <QObject>
#include <QPointer>

#include "shell/seams/KRToolWindow.h"

class QLabel;
namespace Ui {
class About;
}

// The About window: the program's version and the attribution of the movie
// database whose data the movie list shows.
class QBAboutController : public QObject, public KRToolWindow
{
    Q_OBJECT

public:
    static inline const QString kMovieDatabaseURL = QStringLiteral("https://www.themoviedb.org/");

    QBAboutController();
    ~QBAboutController() override;

    // The About window for its kind; every other kind goes to `fallback`.
    static Factory toolWindowFactory(Factory fallback);

    QWidget* window() override;
    QLabel* versionField() const;

    // "Version 1.2 (34)"; empty when either part is missing.
    static QString versionText(const QString& shortVersion, const QString& buildVersion);

    void setupVersion();
    void openMovieDatabase();

private:
    void windowDidLoad();

    QPointer<QWidget> m_window;
    std::unique_ptr<Ui::About> m_ui;
};
