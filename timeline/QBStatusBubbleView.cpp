/*
 * Draws a rounded bubble with its own shadow and lets its opacity follow a clock-driven fade. The
 * show calls set the message form, the detail line and the bar's range, then fade in from whatever
 * opacity is current; hiding runs the same fade toward 0 and hides the widget at its end. The
 * detail line decides the height, and with it the position in the parent. Window activity and
 * hover feed updateColors, which stores the fill for paintEvent and writes the text colours into
 * the labels. A left click posts ShowLogs.
 */
#include "timeline/QBStatusBubbleView.h"

#include <algorithm>

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include "platform/NotificationCenter.h"
#include "shell/helpers/AppearanceExtensions.h"
#include "shell/helpers/NamedColors.h"
#include "shell/helpers/ShellNotifications.h"

namespace {

// Room around the bubble for its shadow.
constexpr int kShadowMargin = 8;
// Offset and radius together use up the margin: the widest ring reaches 6 + 2 = 8 pixels below the
// bubble. Raising either without kShadowMargin would cut the shadow off at the widget's edge.
constexpr int kShadowOffsetY = 2;
constexpr int kShadowRadius = 6;
constexpr double kShadowOpacity = 0.3;
// The progress bar counts in thousandths of the fraction.
constexpr int kProgressSteps = 1000;

// Keys for qb_namedColor. They are resolved at each use, so the same key can give a light or a
// dark colour.
const QString kBackground = QStringLiteral("color_notification_background");
const QString kBackgroundHover = QStringLiteral("color_notification_background_hover");
const QString kBorder = QStringLiteral("color_notification_border");
const QString kText = QStringLiteral("color_notification_text");

// The forms of the message, shortest first, each with the bubble width from
// which it is offered.
struct MessageForm
{
    int fromWidth;
    const char* text;
};
constexpr MessageForm kPublishingForms[] = {{0, "Publishing..."},
                                            {180, "Publishing changes..."},
                                            {210, "Publishing latest changes..."},
                                            {280, "Publishing latest changes to your blog..."}};
constexpr MessageForm kProcessingForms[] = {{0, "Processing... 🍿"},
                                            {180, "Processing video... 🍿"},
                                            {210, "Processing uploaded video... 🍿"}};

// The longest form that a bubble of this width offers and whose text fits in
// `room` pixels with `metrics`: fonts differ from desktop to desktop, and a
// form that would be cut gives way to a shorter one.
QString messageFor(int width, bool processingVideo, const QFontMetricsF& metrics, qreal room)
{
    // Generic over the array, because the two tables differ in length.
    const auto pick = [&](const auto& forms) {
        // The shortest form is the fallback and is not measured, so the label has a text even when
        // nothing fits.
        QString chosen = QString::fromUtf8(forms[0].text);
        for (const MessageForm& form : forms) {
            const QString text = QString::fromUtf8(form.text);
            // A later match replaces an earlier one, so the tables must stay sorted from short to
            // long. With a width of 320 and a room of 290, a last form measuring 300 is passed
            // over and the third one stays chosen.
            if (width >= form.fromWidth && metrics.horizontalAdvance(text) <= room)
                chosen = text;
        }
        return chosen;
    };
    return processingVideo ? pick(kProcessingForms) : pick(kPublishingForms);
}

} // namespace

QBStatusBubbleView::QBStatusBubbleView(QWidget* parent)
    : QWidget(parent), m_message(new QLabel(this)), m_detail(new QLabel(this)),
      m_progress(new QProgressBar(this)), m_opacity(new QGraphicsOpacityEffect(this))
{
    setObjectName(QStringLiteral("StatusBubble"));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // The bubble takes every click on it, whichever part is under the pointer.
    for (QWidget* child : std::initializer_list<QWidget*>{m_message, m_detail, m_progress})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);

    QFont font = m_message->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    m_message->setFont(font);
    m_message->setTextFormat(Qt::PlainText);
    m_detail->setTextFormat(Qt::PlainText);
    m_progress->setRange(0, kProgressSteps);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(8);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kShadowMargin + 15, kShadowMargin + 14, kShadowMargin + 15,
                               kShadowMargin + 14);
    // The gaps differ, 4 above the detail line and 11 above the bar, so they are added as separate
    // items. Both remain when the detail line is hidden.
    layout->setSpacing(0);
    layout->addWidget(m_message);
    layout->addSpacing(4);
    layout->addWidget(m_detail);
    layout->addSpacing(11);
    layout->addWidget(m_progress);
    layout->addStretch();

    // Matches the initial m_alpha of 0, from which the first fade starts.
    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);
    // Needs the labels, whose palettes it writes. The next call gives the widget its fixed size,
    // from which updateMessage later works out the room for the text.
    setupAppearance();
    setStatusDetail(QString());
    hide();
}

void QBStatusBubbleView::setupAppearance()
{
    // Read once, at construction; the shadow rings derive their corners from it too.
    m_cornerRadius = qb_isLiquidGlass() ? 18 : 7;
    m_isWindowActive = true;
    updateColors();
}

// MARK: - State

void QBStatusBubbleView::showPublishingStatus(const QString& status, double progress)
{
    setProcessing(false);
    setStatusDetail(status);
    // The range comes before the value: after video processing it is still 0 to 0, which would
    // leave the bar in its busy look.
    m_progress->setRange(0, kProgressSteps);
    // The fraction is cut, not rounded, to whole steps: 0.4567 becomes 456, and 1.7 is clamped to
    // 1 and becomes 1000.
    m_progress->setValue(int(std::clamp(progress, 0.0, 1.0) * kProgressSteps));
    show();
    raise();
    animateAlpha(1, {});
}

void QBStatusBubbleView::showProcessingStatus()
{
    setProcessing(true);
    setStatusDetail(QString());
    // An empty range makes the bar show activity without an amount.
    m_progress->setRange(0, 0);
    show();
    raise();
    animateAlpha(1, {});
}

void QBStatusBubbleView::hidePublishingStatus(bool animated)
{
    // Leaves the busy state before the fade begins, so isProgressIndeterminate() already answers
    // false while the bubble is still fading.
    if (isProgressIndeterminate())
        m_progress->setRange(0, kProgressSteps);
    if (!animated) {
        // The fade is stopped first; a later step of it would overwrite the opacity set here.
        m_fade.stop();
        setAlpha(0);
        hide();
        return;
    }
    // Asks for the bubble's own hidden state, not whether it is visible on screen: inside a hidden
    // window it still fades and ends up hidden.
    if (isHidden())
        return;
    // The callback runs after this call has returned, when the bubble may already be destroyed.
    QPointer<QBStatusBubbleView> self(this);
    animateAlpha(0, [self] {
        // Only a fade that ran to the end hides the bubble.
        if (self && self->m_alpha == 0)
            self->hide();
    });
}

void QBStatusBubbleView::setStatusDetail(const QString& text)
{
    m_detail->setText(text);
    m_detail->setHidden(text.isEmpty());
    // Sets the height before the size and the position that depend on it. Without a text the
    // widget is 62 + 16 = 78 pixels high, with one 86 + 16 = 102; moving it afterwards keeps the
    // lower edge in place.
    m_bubbleHeight = text.isEmpty() ? kCompactHeight : kHeight;
    setFixedSize(kWidth + 2 * kShadowMargin, m_bubbleHeight + 2 * kShadowMargin);
    if (parentWidget())
        placeInside(parentWidget()->size());
}

void QBStatusBubbleView::setProcessing(bool processing)
{
    m_isProcessingVideo = processing;
    updateMessage();
    update();
}

void QBStatusBubbleView::setWindowActive(bool active)
{
    m_isWindowActive = active;
    // Drops the hover, since an inactive window shows none. It comes back with the next enter
    // event, not with activation.
    if (!active)
        m_isHovered = false;
    updateColors();
}

bool QBStatusBubbleView::isProgressIndeterminate() const
{
    // A maximum of 0 is the only record of the busy state, which is separate from
    // m_isProcessingVideo.
    return m_progress->maximum() == 0;
}

double QBStatusBubbleView::progress() const
{
    return isProgressIndeterminate() ? 0 : double(m_progress->value()) / kProgressSteps;
}

void QBStatusBubbleView::placeInside(const QSize& area)
{
    // Subtracts the shadow margin so that the bubble, not the widget, keeps kMargin from the
    // edges. In an area 1000 wide, x is 1000 - 8 - 320 - 8 = 664, and the bubble ends at 664 + 8 +
    // 320 = 992. The parent's size is not watched here: call this again when it changes.
    move(area.width() - kMargin - kWidth - kShadowMargin,
         area.height() - kMargin - m_bubbleHeight - kShadowMargin);
}

QRect QBStatusBubbleView::bubbleRect() const
{
    return rect().adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

// MARK: - Fading

void QBStatusBubbleView::setAlpha(double alpha)
{
    // m_alpha is what the next fade starts from and what the hiding callback tests, so opacity
    // changes after construction go through here.
    m_alpha = alpha;
    m_opacity->setOpacity(alpha);
    // Drawing through the effect costs a pixmap: only while it shows.
    m_opacity->setEnabled(alpha < 1);
}

void QBStatusBubbleView::animateAlpha(double target, std::function<void()> finished)
{
    // Starting from the current opacity avoids a jump when a fade is reversed: a show at 0.4
    // passes 0.7 halfway. The last step sets the target itself, not a computed value, which lets
    // the hiding callback compare with exactly 0.
    const double from = m_alpha;
    m_fade.start(
        kFadeMs, [this, from, target](double t) { setAlpha(t >= 1 ? target : from + (target - from) * t); },
        std::move(finished));
}

// MARK: - Drawing

void QBStatusBubbleView::updateMessage()
{
    // The room excludes the layout's margins: 336 - 23 - 23 = 290 pixels for a bubble 320 wide.
    const QMargins margins = layout()->contentsMargins();
    const qreal room = width() - margins.left() - margins.right();
    m_message->setText(messageFor(bubbleRect().width(), m_isProcessingVideo, QFontMetricsF(m_message->font()), room));
}

void QBStatusBubbleView::updateColors()
{
    // Takes the parent's palette as the base and writes only to the labels' palettes. The bubble's
    // own stays untouched, so this does not set off the PaletteChange that calls it.
    const QPalette base = parentWidget() ? parentWidget()->palette() : palette();
    const bool dark = kr_isDarkMode(base);
    QColor messageColor;
    QColor detailColor;
    if (m_isWindowActive) {
        m_fillColor = qb_namedColor(m_isHovered ? kBackgroundHover : kBackground, dark);
        messageColor = qb_namedColor(kText, dark);
        detailColor = base.color(QPalette::PlaceholderText);
    } else {
        m_fillColor = base.color(QPalette::Window);
        messageColor = base.color(QPalette::Disabled, QPalette::WindowText);
        detailColor = messageColor;
    }
    QPalette messagePalette = m_message->palette();
    messagePalette.setColor(QPalette::WindowText, messageColor);
    m_message->setPalette(messagePalette);
    QPalette detailPalette = m_detail->palette();
    detailPalette.setColor(QPalette::WindowText, detailColor);
    m_detail->setPalette(detailPalette);
    update();
}

void QBStatusBubbleView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half of the 0.5 wide border lies outside the path, so an inset of 0.25 puts its outer edge
    // exactly on the bubble's rectangle.
    const QRectF bubble = QRectF(bubbleRect()).adjusted(0.25, 0.25, -0.25, -0.25);

    // A soft shadow below the bubble, in rings that fade outward.
    painter.setPen(Qt::NoPen);
    for (int ring = kShadowRadius; ring >= 1; --ring) {
        QPainterPath shadow;
        // The corner radius grows with the ring, which keeps the curves concentric.
        shadow.addRoundedRect(bubble.translated(0, kShadowOffsetY).adjusted(-ring, -ring, ring, ring),
                              m_cornerRadius + ring, m_cornerRadius + ring);
        // Each ring is very faint, 0.3 / 7 * 0.5 or about 0.02. They overlap, so all six add up
        // next to the bubble and just one is left at the outer edge.
        painter.setBrush(QColor::fromRgbF(0, 0, 0, kShadowOpacity / (kShadowRadius + 1) * 0.5));
        painter.drawPath(shadow);
    }

    QPainterPath path;
    path.addRoundedRect(bubble, m_cornerRadius, m_cornerRadius);
    painter.fillPath(path, m_fillColor);
    const QPalette base = parentWidget() ? parentWidget()->palette() : palette();
    // The border is looked up at each painting, unlike the fill, which updateColors keeps in a
    // member.
    const QColor border = m_isWindowActive ? qb_namedColor(kBorder, base) : base.color(QPalette::Mid);
    painter.strokePath(path, QPen(border, 0.5));
}

void QBStatusBubbleView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The form of the message depends on the width, so it is chosen again.
    updateMessage();
}

void QBStatusBubbleView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateColors();
}

// MARK: - Mouse

void QBStatusBubbleView::mousePressEvent(QMouseEvent* event)
{
    // Taken, so that the release comes here.
    event->accept();
}

void QBStatusBubbleView::mouseReleaseEvent(QMouseEvent* event)
{
    // The tested rectangle includes the shadow margin, and a release dragged outside it cancels
    // the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    NotificationCenter::defaultCenter().post(ShellNotifications::ShowLogs, this);
}

void QBStatusBubbleView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // Hover is not recorded while the window is inactive, so activation does not bring up a stale
    // highlight.
    if (!m_isWindowActive)
        return;
    m_isHovered = true;
    updateColors();
}

void QBStatusBubbleView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_isHovered = false;
    updateColors();
}
