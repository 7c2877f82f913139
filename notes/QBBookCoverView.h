#pragma once

#include <QImage>
#include <QWidget>

class QBBook;

// Shows one book's cover: the cached file when there is one, else the service's
// cover of the ISBN (which is shown but not cached). An answer for a book the
// view no longer shows is dropped.
class QBBookCoverView : public QWidget
{
    Q_OBJECT

public:
    explicit QBBookCoverView(QWidget* parent = nullptr);

    void setupWithBook(const QBBook& book);
    void setupWithISBN(const QString& isbn);

    QImage image() const { return m_image; }
    // ServiceBaseURL + "/books/<isbn>/cover.jpg", the ISBN as one path segment.
    static QString coverAddressForISBN(const QString& isbn);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setImage(const QImage& image);

    QImage m_image;
    quint64 m_request = 0;
};
