#pragma once

#include <functional>

#include <QImage>
#include <QString>
#include <QWidget>

// A round avatar: its image, scaled proportionally down and clipped to the
// ellipse of its bounds, or a light grey disc while it has none. It loads
// through KRUserCache and ignores an image that arrives for a URL it no longer
// shows.
class KRRoundedImageView : public QWidget
{
    Q_OBJECT

public:
    explicit KRRoundedImageView(QWidget* parent = nullptr);

    // The URL string the view was last asked to show.
    QString currentImageURL() const { return m_currentImageURL; }

    QImage image() const { return m_image; }
    // A null image shows the placeholder disc.
    void setImage(const QImage& image);

    void loadFromURL(const QString& url);
    // `completion` runs on the main thread once the image shows (at once for a
    // cached image, an empty string or an unusable URL); never when the load
    // fails or the view has moved on to another URL.
    void loadFromURL(const QString& url, std::function<void()> completion);

    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_currentImageURL;
    QImage m_image;
};
