/*
 * Checks the page built for a video address and the window that plays it. The pure test fills
 * small templates and looks at the escaping and at the refusal of addresses that are not web
 * addresses. The window tests create a controller, wait for its page to load, ask the page for the
 * video's source, and close the window by keyboard to count the notifications it sends.
 */
#include <memory>
#include <optional>

#include <QApplication>
#include <QTest>

#include "platform/NotificationCenter.h"
#include "platform/WebPageView.h"
#include "shell/helpers/ShellNotifications.h"
#include "tests/support/QuillbyTest.h"
#include "timeline/QBVideoZoomController.h"

class QBVideoZoomControllerTest : public QuillbyTest
{
};

TEST(QBVideoZoomControllerPureTest, PageCarriesTheEscapedAddressWhereverTheTemplateAsks)
{
    const QString page = QBVideoZoomController::pageForVideoURL(
        QStringLiteral("<video src=\"[URL]\"></video><a href=\"[URL]\">[URL]</a>"),
        QStringLiteral("https://cdn.example/v.mp4?a=1&b=\"2\""));
    // The ampersand and the quotes become entities, so the address cannot end the src attribute it
    // is put into. The same escaped form is expected in the link and in its text.
    const QString escaped = QStringLiteral("https://cdn.example/v.mp4?a=1&amp;b=&quot;2&quot;");
    EXPECT_EQ(page, QStringLiteral("<video src=\"%1\"></video><a href=\"%1\">%1</a>").arg(escaped));

    // Only web addresses go into the page: anything else is said to be unplayable.
    for (const QString& address : {QStringLiteral("javascript:alert(1)"), QStringLiteral("file:///etc/passwd")}) {
        const QString refused = QBVideoZoomController::pageForVideoURL(QStringLiteral("<video src=\"[URL]\">"), address);
        EXPECT_FALSE(refused.contains(QStringLiteral("<video"))) << qPrintable(address);
        EXPECT_TRUE(refused.contains(QStringLiteral("can't be played"))) << qPrintable(address);
    }
    // The real template holds the placeholder and a message for videos it cannot play.
    EXPECT_TRUE(QBVideoZoomController::videoTemplate().contains(QStringLiteral("[URL]")));
    EXPECT_TRUE(QBVideoZoomController::videoTemplate().contains(QStringLiteral("can't be played")));
}

TEST_F(QBVideoZoomControllerTest, VideoWindowIsTitledWithTheHostPlaysTheAddressAndTellsOnceWhenClosed)
{
    // The owner and the list are declared before the controller and so outlive it: a notification
    // sent while it is being destroyed would still find both.
    QObject owner;
    QList<QObject*> closes;
    NotificationCenter::defaultCenter().addObserver(&owner, ShellNotifications::PhotoWindowDidClose,
                                                    [&](const Notification& n) { closes << n.sender; });
    const QString address = QStringLiteral("https://cdn.quillby.example/uploads/2026/clip.mp4");
    QBVideoZoomController controller(address);
    QWidget* window = controller.window();
    window->show();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("cdn.quillby.example"));

    bool loaded = false;
    QObject::connect(controller.webView(), &WebPageView::loadFinished, [&](bool ok) { loaded = ok; });
    // The script below searches the document for the video element, so the page has to be loaded
    // first.
    ASSERT_TRUE(waitFor([&] { return loaded; }));
    // One question at a time, answered before the view goes away.
    auto source = std::make_shared<std::optional<QString>>();
    controller.webView()->runJavaScript(
        QStringLiteral("(function(){var v=document.querySelector('video');return v?v.getAttribute('src'):'';})()"),
        [source](const QVariant& value) { *source = value.toString(); });
    ASSERT_TRUE(waitFor([&] { return source->has_value(); }));
    EXPECT_EQ(source->value(), address);

    // Ctrl+W closes it, though it has no menu bar.
    QApplication::setActiveWindow(window);
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
    // Comparing the whole list checks two things at once: one notification was sent, and its
    // sender is the window.
    EXPECT_EQ(closes, QList<QObject*>{window});
}

TEST_F(QBVideoZoomControllerTest, VideoWindowWithoutAHostKeepsItsTitle)
{
    // This text gives no host to use as a title, so the window shows the plain word instead.
    QBVideoZoomController controller(QStringLiteral("not a video address"));
    EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("Video"));
}
