/*
 * Drives two Qt widgets that show a hostname with a chevron after it, using synthetic mouse and
 * hover events, then reads back their geometry and visibility. Both put the chevron six pixels
 * after the text, but the button also demands enough width before showing it, while the field asks
 * only for the setting and a hovering pointer. Presses are checked separately: each must take
 * effect at once, without waiting for the release.
 */
#include <cmath>

#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>

#include "shell/views/KRHostnameButton.h"
#include "shell/views/KRHostnameField.h"
#include "tests/support/PointerEvents.h"
#include "tests/support/QuillbyTest.h"

using PointerEvents::hover;

namespace {

void press(QWidget& widget, QEvent::Type type = QEvent::MouseButtonPress)
{
    PointerEvents::mouse(&widget, type, Qt::LeftButton, QPointF(2, 2));
}

} // namespace

TEST(KRHostnameButtonTest, TheChevronShowsOnHoverWhenAskedForAndThereIsRoom)
{
    KRHostnameButton button;
    // Layout follows a shown view's size.
    button.setAttribute(Qt::WA_DontShowOnScreen);
    button.show();
    button.setTitle(QStringLiteral("notes.ann.example"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("notes.ann.example"));
    const int plain = button.sizeHint().width();
    // The size hint is still the plain one here, so adding the allowance gives exactly the least
    // width the button asks for once its chevron is on.
    button.resize(button.sizeHint() + QSize(KRHostnameButton::kChevronAllowance, 0));

    const struct
    {
        bool showsChevron;
        bool hovering;
        bool visible;
    } cases[] = {{false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        button.setShowsChevron(c.showsChevron);
        hover(&button, c.hovering);
        EXPECT_EQ(button.chevronView()->isVisibleTo(&button), c.visible) << c.showsChevron << c.hovering;
    }
    // The last case leaves the chevron switched on, which is why the hint has grown since `plain`
    // was measured.
    EXPECT_EQ(button.sizeHint().width(), plain + KRHostnameButton::kChevronAllowance);
    // The width is rounded up to whole pixels: a text of 96.2 takes 97, and the chevron starts 97
    // + 6 = 103 pixels after the title's left edge.
    const int textWidth = int(std::ceil(QFontMetricsF(button.font()).horizontalAdvance(button.title())));
    EXPECT_EQ(button.chevronView()->geometry().x(), button.titleRect().x() + textWidth + 6);

    // Too narrow for title and chevron: hidden while hovering.
    button.resize(plain, button.height());
    EXPECT_FALSE(button.hasRoomForChevron());
    EXPECT_FALSE(button.chevronView()->isVisibleTo(&button));
    hover(&button, false);
    button.resize(plain + 40, button.height());
    EXPECT_FALSE(button.chevronView()->isVisibleTo(&button)) << "not hovering";
}

TEST(KRHostnameButtonTest, ActsOnThePressNotTheRelease)
{
    KRHostnameButton button;
    button.setTitle(QStringLiteral("ann.example"));
    button.resize(button.sizeHint());
    // Hosts open their menu on `pressed`; nothing is left for the release.
    QSignalSpy pressed(&button, &QAbstractButton::pressed);
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    press(button);
    EXPECT_EQ(pressed.count(), 1);
    // The button must not stay down after the press, or the release could complete a click and the
    // host would react twice.
    EXPECT_FALSE(button.isDown());
    press(button, QEvent::MouseButtonRelease);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(clicked.count(), 0);

    button.setEnabled(false);
    press(button);
    EXPECT_EQ(pressed.count(), 1);
}

TEST(KRHostnameFieldTest, TheChevronFollowsTheTextWhateverTheWidth)
{
    KRHostnameField field;
    field.setAttribute(Qt::WA_DontShowOnScreen);
    field.show();
    field.setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    field.resize(300, 20);
    field.setStringValue(QStringLiteral("ann.example"));
    const int textWidth =
        int(std::ceil(field.fontMetrics().horizontalAdvance(QStringLiteral("ann.example"))));
    // Centring rounds the left edge down: a text 101 wide in 300 leaves 99.5 on each side and
    // starts at 99.
    EXPECT_EQ(field.hostnameRect(), QRect(int(std::floor((300 - textWidth) / 2.0)), 0, textWidth, 20));
    EXPECT_EQ(field.chevronFrame().x(), field.hostnameRect().x() + textWidth + 6);
    EXPECT_EQ(field.chevronFrame().y(), 4);

    field.setShowsChevron(true);
    EXPECT_FALSE(field.chevronView()->isVisibleTo(&field));
    // No room test: a field narrower than its text still shows it while hovering.
    field.resize(10, 20);
    hover(&field, true);
    EXPECT_TRUE(field.chevronView()->isVisibleTo(&field));
    hover(&field, false);
    EXPECT_FALSE(field.chevronView()->isVisibleTo(&field));

    field.setAlignment(Qt::AlignRight);
    field.resize(300, 20);
    EXPECT_EQ(field.hostnameRect().x(), 300 - textWidth);
    field.setStringValue(QString());
    // Qt compares a null and an empty string as equal, so either one passes here.
    EXPECT_EQ(field.displayString(), QStringLiteral(""));
}

TEST(KRHostnameFieldTest, APressGoesToItsHandler)
{
    KRHostnameField field;
    field.setStringValue(QStringLiteral("ann.example"));
    field.resize(200, 20);
    int presses = 0;
    // The count is read straight after the press, so the handler has to run during the event and
    // not from a queued call.
    field.setMouseDownHandler([&](KRHostnameField* pressed, QMouseEvent* event) {
        EXPECT_EQ(pressed, &field);
        EXPECT_EQ(event->button(), Qt::LeftButton);
        ++presses;
    });
    press(field);
    EXPECT_EQ(presses, 1);
}
