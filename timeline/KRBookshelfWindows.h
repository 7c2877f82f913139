#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <QList>
#include <QObject>
#include <QString>

#include "shell/seams/KRToolWindow.h"

// The main window's books windows, one per bookshelf, opened on
// "QBOpenBookshelfNotification". A shelf opened again brings its window forward
// and loads its books again; a closed window is kept for the next opening. The
// windows are made by the factory the program's entry gives (kind "BooksWindow",
// argument "bookshelf": the shelf's item).
class KRBookshelfWindows : public QObject
{
    Q_OBJECT

public:
    static inline const QString OpenBookshelf = QStringLiteral("QBOpenBookshelfNotification");
    static inline const QString KeyBookshelf = QStringLiteral("bookshelf");
    static inline const QString Kind = QStringLiteral("BooksWindow");

    explicit KRBookshelfWindows(KRToolWindow::Factory factory, QObject* parent = nullptr);
    ~KRBookshelfWindows() override;

    // Shows the window of the shelf `bookshelf` (an item with a numeric "id").
    void openBookshelf(const QVariantMap& bookshelf);
    int count() const { return int(m_windows.size()); }
    KRToolWindow* windowForBookshelf(qint64 bookshelfID) const;

private:
    KRToolWindow::Factory m_factory;
    std::vector<std::pair<qint64, std::unique_ptr<KRToolWindow>>> m_windows;
};
