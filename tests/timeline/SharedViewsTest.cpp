/*
 * Checks small shared widgets by what they draw and by where wheel and drag events end up. Drawing
 * is read from pixels of a grabbed image or from the lines a box computes. Events are built by
 * hand and sent straight to a widget or viewport, after which the scroll positions or the event's
 * own state tell who took them. Colours follow the application's palette, so the tests that depend
 * on it set a light or dark one first.
 */
#include <QAction>
#include <QListWidget>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitterHandle>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "platform/NotificationCenter.h"
#include "shell/helpers/ShellNotifications.h"
#include "tests/support/QuillbyTest.h"
#include "tests/support/TestPalettes.h"
#include "timeline/KRButtonCell.h"
#include "timeline/KRPhotoImageView.h"
#include "timeline/KRPostPhotoScrollView.h"
#include "timeline/QBDisabledScrollView.h"
#include "timeline/QBOutlineHeaderBox.h"
#include "timeline/QBSplitView.h"
#include "timeline/QBUnacceptableToolbarItem.h"

namespace {

// Uses the size of the image, not of the widget: on a scaled screen the grab has more pixels than
// the widget has units.
QColor centreOf(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Imitates a plain mouse wheel: the movement is an angle delta, the pixel delta is empty, and
// there is no scroll phase.
QWheelEvent wheel(QWidget* target, const QPoint& delta)
{
    const QPointF at(5, 5);
    return QWheelEvent(at, target->mapToGlobal(at), QPoint(), delta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                       false);
}

} // namespace

class SharedViewsWindowTest : public QuillbyTest
{
};

TEST_F(SharedViewsWindowTest, SplitViewDividerRedrawsWhenTheAppearanceChanges)
{
    const TestPalettes::Scope light(TestPalettes::light());
    QBSplitView split;
    split.addWidget(new QWidget);
    split.addWidget(new QWidget);
    split.resize(400, 300);
    split.show();
    // Handle 1 lies between the two widgets; QSplitter keeps handle 0 hidden at the edge.
    QSplitterHandle* handle = split.handle(1);
    EXPECT_EQ(centreOf(handle).rgb(), QBSplitView::dividerColor().rgb());
    EXPECT_EQ(centreOf(handle).rgb(), qRgb(230, 230, 230));

    QApplication::setPalette(TestPalettes::dark());
    int repaints = 0;
    // Only the notification is sent, with no resize: the handle must repaint on its own.
    struct Counter : QObject
    {
        int* count;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::UpdateRequest || e->type() == QEvent::Paint)
                ++*count;
            // Lets the event through, so the handle still paints while it is being counted.
            return false;
        }
    } counter;
    counter.count = &repaints;
    handle->installEventFilter(&counter);
    // The palette change can cause repaints of its own. They are worked off here and the count is
    // reset, so that only the notification can raise it afterwards.
    QCoreApplication::processEvents();
    repaints = 0;
    NotificationCenter::defaultCenter().post(ShellNotifications::DarkModeAppearanceDidChange);
    ASSERT_TRUE(waitFor([&] { return repaints > 0; }, 5000));
    EXPECT_EQ(centreOf(handle).rgb(), qRgb(56, 61, 66));
    // The palette belongs to the whole application, so the dark one set above must not stay
    // behind.
    QApplication::setPalette(TestPalettes::light());
}

TEST(SharedViewsTest, OutlineHeaderBoxDrawsTheTopRuleOnlyAboveOnePoint)
{
    // Each rule lies inside the bounds, half its width in from the edge.
    EXPECT_EQ(QBOutlineHeaderBox::rulesForBounds(QRectF(0, 0, 100, 1.0), 1.0),
              (QList<QLineF>{QLineF(0, 0.5, 100, 0.5)}));
    // With a width of 1.0, the lower rule lies at 1.5 - 0.5 = 1.0. In a box only 1.0 high it would
    // fall on 0.5, the same place as the upper one, so a single line is left.
    EXPECT_EQ(QBOutlineHeaderBox::rulesForBounds(QRectF(0, 0, 100, 1.5), 1.0),
              (QList<QLineF>{QLineF(0, 0.5, 100, 0.5), QLineF(0, 1.0, 100, 1.0)}));
}

TEST_F(SharedViewsWindowTest, OutlineHeaderBoxDrawsBothRulesInsideItself)
{
    QWidget window;
    // The window is laid out and can be grabbed as if shown, without appearing on the screen.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    auto* box = new QBOutlineHeaderBox(&window);
    box->setFillColor(Qt::white);
    box->setBorderColor(Qt::red);
    box->setBorderWidth(1.0);
    box->setGeometry(0, 0, 200, 30);
    window.resize(200, 30);
    window.show();
    QImage image = box->grab().toImage();
    image.setDevicePixelRatio(1.0);
    // size() counts real pixels, so the test stops here on a scaled grab, where row 29 would not
    // be the last one.
    ASSERT_EQ(image.size(), QSize(200, 30));
    // Both edges and the middle, to show that the rules reach across the full width.
    for (const int x : {0, 100, 199}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(image.pixelColor(x, 0), QColor(Qt::red)) << "top rule";
        EXPECT_EQ(image.pixelColor(x, 29), QColor(Qt::red)) << "bottom rule";
        EXPECT_EQ(image.pixelColor(x, 15), QColor(Qt::white)) << "fill";
    }
}

TEST(SharedViewsTest, PhotoStripHandsMostlyVerticalWheelsToTheListAround)
{
    QListWidget list;
    for (int i = 0; i < 200; ++i)
        list.addItem(QStringLiteral("Row %1").arg(i));
    auto* strip = new KRPostPhotoScrollView;
    auto* photos = new QWidget;
    // Much wider than the strip but lower than it, so the strip itself has room to scroll only
    // sideways.
    photos->resize(2000, 40);
    strip->setWidget(photos);
    strip->resize(200, 60);
    // This puts the strip inside the list and hands it over to it; the search for the enclosing
    // list depends on it.
    list.setItemWidget(list.item(0), strip);
    list.resize(300, 200);
    list.show();
    ASSERT_EQ(strip->enclosingTableView(), &list);

    // 120 down against 10 sideways is mostly vertical, so the list moves and the strip stays. With
    // 120 each way, further down, the vertical part no longer outweighs the other and the list
    // must keep its position.
    auto vertical = wheel(strip->viewport(), QPoint(10, -120));
    QCoreApplication::sendEvent(strip->viewport(), &vertical);
    EXPECT_GT(list.verticalScrollBar()->value(), 0);
    EXPECT_EQ(strip->horizontalScrollBar()->value(), 0);

    // Equal movements scroll the strip itself.
    const int listAt = list.verticalScrollBar()->value();
    auto diagonal = wheel(strip->viewport(), QPoint(-120, -120));
    QCoreApplication::sendEvent(strip->viewport(), &diagonal);
    EXPECT_EQ(list.verticalScrollBar()->value(), listAt);

    // Outside any list the strip scrolls itself.
    KRPostPhotoScrollView alone;
    alone.setWidget(new QWidget);
    // Taller than the view, so a vertical wheel has something to scroll when no list is there to
    // take it.
    alone.widget()->resize(200, 2000);
    alone.resize(100, 100);
    alone.show();
    EXPECT_EQ(alone.enclosingTableView(), nullptr);
    auto down = wheel(alone.viewport(), QPoint(0, -120));
    QCoreApplication::sendEvent(alone.viewport(), &down);
    EXPECT_GT(alone.verticalScrollBar()->value(), 0);
}

TEST(SharedViewsTest, DisabledScrollViewLeavesWheelsToItsParent)
{
    QScrollArea outer;
    auto* page = new QWidget;
    page->resize(200, 2000);
    auto* view = new QBDisabledScrollView(page);
    view->setWidget(new QWidget);
    // Ten times the height of the view: it could scroll if it took the wheel, so a position of 0
    // shows that it did not.
    view->widget()->resize(100, 1000);
    view->setGeometry(0, 0, 100, 100);
    outer.setWidget(page);
    outer.resize(220, 200);
    outer.show();
    auto down = wheel(view->viewport(), QPoint(0, -120));
    QCoreApplication::sendEvent(view->viewport(), &down);
    // Left unaccepted, Qt hands it on to the parent.
    EXPECT_FALSE(down.isAccepted());
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    EXPECT_EQ(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // Without a parent the event just ends there.
    QBDisabledScrollView alone;
    alone.setWidget(new QWidget);
    alone.widget()->resize(100, 1000);
    alone.resize(100, 100);
    auto lone = wheel(alone.viewport(), QPoint(0, -120));
    QCoreApplication::sendEvent(alone.viewport(), &lone);
    EXPECT_EQ(alone.verticalScrollBar()->value(), 0);
}

TEST(SharedViewsTest, PhotoViewsRefuseDroppedFiles)
{
    // A parent that would take the file must not get it through the photo.
    QWidget parent;
    parent.setAcceptDrops(true);
    auto* photo = new KRPhotoImageView(&parent);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg"))});
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(photo, &enter);
    // Accepted and refused at once: accepting keeps Qt from offering the drag to the parent, and
    // the ignore action says that nothing will be taken.
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::IgnoreAction);
}

TEST(SharedViewsTest, ButtonTitleIsBlackOnlyInTheDarkLookAndUnacceptableItemStaysOff)
{
    {
        const TestPalettes::Scope dark(TestPalettes::dark());
        EXPECT_EQ(KRButtonCell::titleColor(), QColor(Qt::black));
    }
    {
        const TestPalettes::Scope light(TestPalettes::light());
        // An invalid colour stands for no title colour of its own in the light look.
        EXPECT_FALSE(KRButtonCell::titleColor().isValid());
    }
    QBUnacceptableToolbarItem item(QStringLiteral("Never"));
    EXPECT_FALSE(item.isEnabled());
    // Enabling it must have no effect: the item stays off whatever the caller asks for.
    item.setEnabled(true);
    EXPECT_FALSE(item.isEnabled());
}
