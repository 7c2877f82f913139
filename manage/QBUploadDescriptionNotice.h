#pragma once

#include <functional>

#include <QFrame>
#include <QPointer>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;

// A small rounded note that floats over the uploads grid to say that the blog
// has finished describing a photo. It fades in and out and lets clicks through
// to the grid below it.
class QBUploadDescriptionNotice : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kFadeMsec = 300;

    explicit QBUploadDescriptionNotice(QWidget* parent = nullptr);

    QString text() const;
    qreal opacity() const;
    void setOpacity(qreal opacity);
    // Animates the opacity to `target`; `finished` runs when it got there (not when
    // another fade replaced this one).
    void fadeTo(qreal target, std::function<void()> finished = {});
    void stopFading();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_label;
    QGraphicsOpacityEffect* m_effect;
    QPointer<QPropertyAnimation> m_fade;
};
