/*
 * Paints a rounded note around a label and fades it by animating the opacity of a graphics effect.
 * The notice starts hidden and a fade does not touch its visibility, so showing it before and
 * hiding it after is up to the caller, for whom the finished callback marks the end. One fade runs
 * at a time, as a new one stops the one before.
 */
#include "manage/QBUploadDescriptionNotice.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include "shell/helpers/AppearanceExtensions.h"
#include "shell/helpers/NamedColors.h"

QBUploadDescriptionNotice::QBUploadDescriptionNotice(QWidget* parent)
    : QFrame(parent), m_label(new QLabel(this)), m_effect(new QGraphicsOpacityEffect(this))
{
    setObjectName(QStringLiteral("descriptionNotice"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    m_label->setText(tr("Finished generating photo description."));
    m_label->setTextFormat(Qt::PlainText);
    // With an ignored width the text does not dictate how wide the notice is; the label takes what
    // the layout gives it.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPalette palette = m_label->palette();
    // This colour is looked up once, at construction, while paintEvent looks up the frame's
    // colours at each paint.
    palette.setColor(QPalette::WindowText, qb_namedColor(QStringLiteral("color_notification_text"), this->palette()));
    m_label->setPalette(palette);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->addWidget(m_label);
    m_effect->setOpacity(1.0);
    setGraphicsEffect(m_effect);
    hide();
}

QString QBUploadDescriptionNotice::text() const
{
    return m_label->text();
}

qreal QBUploadDescriptionNotice::opacity() const
{
    return m_effect->opacity();
}

void QBUploadDescriptionNotice::setOpacity(qreal opacity)
{
    m_effect->setOpacity(opacity);
}

void QBUploadDescriptionNotice::stopFading()
{
    // A stopped fade removes itself and never reports its end.
    if (m_fade)
        m_fade->stop();
}

void QBUploadDescriptionNotice::fadeTo(qreal target, std::function<void()> finished)
{
    stopFading();
    auto* fade = new QPropertyAnimation(m_effect, "opacity", this);
    fade->setDuration(kFadeMsec);
    // Starting from the current opacity avoids a jump: a fade in cut off at 0.4 fades out from
    // 0.4, over the full duration.
    fade->setStartValue(m_effect->opacity());
    fade->setEndValue(target);
    m_fade = fade;
    connect(fade, &QPropertyAnimation::finished, this, [finished] {
        if (finished)
            finished();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void QBUploadDescriptionNotice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = qb_isLiquidGlass() ? 18 : 7;
    QPainterPath path;
    // The half-pixel inset puts the one-pixel border on pixel centres and keeps it inside the
    // widget: a width of 200 gives edges at 0.5 and 199.5.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(path, qb_namedColor(QStringLiteral("color_notification_background"), palette()));
    painter.setPen(qb_namedColor(QStringLiteral("color_notification_border"), palette()));
    painter.drawPath(path);
}
