/*
 * Checks how the publishing bubble chooses its message, fill, height and visibility. All tests use
 * one bubble inside a plain parent widget, drive it through its show, hide, processing and
 * window-active calls, and read the result back from its labels and getters. The width tests first
 * show the bubble to learn how much wider than its nominal width it is, then set a width before
 * the processing state, so that the message is read for the new width.
 */
#include <QLabel>
#include <QLayout>
#include <QTest>

#include "shell/helpers/NamedColors.h"
#include "tests/support/PointerEvents.h"
#include "tests/support/QuillbyTest.h"
#include "timeline/QBStatusBubbleView.h"

class QBStatusBubbleViewTest : public QuillbyTest
{
protected:
    void hover(bool inside) { PointerEvents::hover(&m_bubble, inside); }
    // Resolves the name against the bubble's current palette, so the expected colour follows the
    // palette the bubble really has instead of a fixed RGB value.
    QColor named(const char* name) { return qb_namedColor(QString::fromLatin1(name), m_bubble.palette()); }

    // The parent must stay declared before the bubble. Members are destroyed in reverse order, so
    // the bubble leaves its parent first; the other way round the parent would delete a child that
    // is not on the heap.
    QWidget m_parent;
    QBStatusBubbleView m_bubble{&m_parent};
};

TEST_F(QBStatusBubbleViewTest, TheMessageFitsTheWidth)
{
    struct Case
    {
        // Width of the bubble without its shadow; the test adds the shadow before setting it.
        int width;
        const char* publishing;
        const char* processing;
    };
    // The first two rows lie one pixel apart and pin the first step: 179 still gives the shortest
    // publishing text, 180 the next one. The processing text is at its longest from 210 on, while
    // the publishing text grows once more at 280.
    const Case cases[] = {
        {179, "Publishing...", "Processing... 🍿"},
        {180, "Publishing changes...", "Processing video... 🍿"},
        {210, "Publishing latest changes...", "Processing uploaded video... 🍿"},
        {280, "Publishing latest changes to your blog...", "Processing uploaded video... 🍿"},
        {QBStatusBubbleView::kWidth, "Publishing latest changes to your blog...",
         "Processing uploaded video... 🍿"},
    };
    m_parent.resize(600, 400);
    m_parent.show();
    // A font small enough for every form to fit: the width alone decides.
    QFont small = m_bubble.statusMessageTextField()->font();
    small.setPixelSize(6);
    m_bubble.statusMessageTextField()->setFont(small);
    m_bubble.showPublishingStatus(QString(), 0);
    // What the widget has beyond its nominal width. It is taken once after the first show and
    // added to each case, so a case of 180 sets a widget of 180 plus this.
    const int shadow = m_bubble.width() - QBStatusBubbleView::kWidth;
    for (const Case& c : cases) {
        m_bubble.setFixedWidth(c.width + shadow);
        m_bubble.setProcessing(false);
        EXPECT_EQ(m_bubble.statusMessageTextField()->text(), QString::fromUtf8(c.publishing)) << c.width;
        m_bubble.setProcessing(true);
        EXPECT_EQ(m_bubble.statusMessageTextField()->text(), QString::fromUtf8(c.processing)) << c.width;
    }
}

// Whatever the font, the message shown is never cut: a form that does not fit
// the bubble gives way to a shorter one.
TEST_F(QBStatusBubbleViewTest, TheMessageIsNeverClipped)
{
    m_parent.resize(600, 400);
    m_parent.show();
    m_bubble.showPublishingStatus(QStringLiteral("Uploading photos"), 0.5);
    const int shadow = m_bubble.width() - QBStatusBubbleView::kWidth;
    QLabel* message = m_bubble.statusMessageTextField();
    for (const bool processing : {false, true}) {
        // Starts again for each state, because the publishing and processing texts have different
        // lengths and must not be compared with each other.
        int previous = 0;
        for (int width = 150; width <= 420; width += 10) {
            SCOPED_TRACE(width);
            m_bubble.setFixedWidth(width + shadow);
            m_bubble.setProcessing(processing);
            // Lays the label out at once. Without it the contents width read below could still
            // belong to the previous step of the sweep.
            m_bubble.layout()->activate();
            const int needed = message->fontMetrics().horizontalAdvance(message->text());
            EXPECT_LE(needed, message->contentsRect().width()) << message->text().toStdString();
            // A wider bubble never shows a shorter form.
            EXPECT_GE(message->text().size(), previous);
            previous = int(message->text().size());
        }
    }
    // The standard bubble shows more than the shortest form.
    m_bubble.setFixedWidth(QBStatusBubbleView::kWidth + shadow);
    m_bubble.setProcessing(false);
    EXPECT_NE(message->text(), QStringLiteral("Publishing..."));
}

TEST_F(QBStatusBubbleViewTest, HoverChangesTheFillOnlyWhileTheWindowIsActive)
{
    m_bubble.setWindowActive(true);
    EXPECT_EQ(m_bubble.fillColor(), named("color_notification_background"));
    hover(true);
    EXPECT_EQ(m_bubble.fillColor(), named("color_notification_background_hover"));
    hover(false);
    EXPECT_EQ(m_bubble.fillColor(), named("color_notification_background"));

    m_bubble.setWindowActive(false);
    // An inactive bubble takes its fill from the parent's Window colour and its text from the
    // parent's disabled group, so hovering has nothing to change.
    const QColor inactive = m_parent.palette().color(QPalette::Window);
    EXPECT_EQ(m_bubble.fillColor(), inactive);
    EXPECT_EQ(m_bubble.statusMessageTextField()->palette().color(QPalette::WindowText),
              m_parent.palette().color(QPalette::Disabled, QPalette::WindowText));
    hover(true);
    EXPECT_EQ(m_bubble.fillColor(), inactive);
    hover(false);
    EXPECT_EQ(m_bubble.fillColor(), inactive);
}

TEST_F(QBStatusBubbleViewTest, DetailLineSetsTheHeightAndAHideWithoutAnimationIsAtOnce)
{
    // Progress is held within 0 to 1: 2 reads back as 1, and -1 further down as 0. A detail text
    // gives the full height; an empty one hides the detail label and gives the compact height.
    m_bubble.showPublishingStatus(QStringLiteral("Copying"), 2);
    EXPECT_EQ(m_bubble.bubbleHeight(), QBStatusBubbleView::kHeight);
    EXPECT_DOUBLE_EQ(m_bubble.progress(), 1);
    EXPECT_FALSE(m_bubble.statusDetailTextField()->isHidden());
    m_bubble.showPublishingStatus(QString(), -1);
    EXPECT_EQ(m_bubble.bubbleHeight(), QBStatusBubbleView::kCompactHeight);
    EXPECT_DOUBLE_EQ(m_bubble.progress(), 0);
    EXPECT_TRUE(m_bubble.statusDetailTextField()->isHidden());

    m_bubble.hidePublishingStatus(false);
    EXPECT_TRUE(m_bubble.isHidden());
    EXPECT_EQ(m_bubble.alpha(), 0);
    // The fade that the show had started does not bring it back.
    env().clock().advance(QBStatusBubbleView::kFadeMs);
    EXPECT_TRUE(m_bubble.isHidden());
    EXPECT_EQ(m_bubble.alpha(), 0);
}
