/*
 * Tests the photo window, from static helpers that work out addresses, sizes, zoom limits and
 * copied HTML to whole windows that load from the local service. A window test first scripts the
 * answer, then opens the window with openPhoto and waits on hasImage or isLoading, because the
 * photo arrives through the event loop. The window's frame passes to the next window through
 * UserDefaults, and the delay before it is written follows the test clock. The last test covers
 * the factory that chooses which kind of window to make.
 */
#include <future>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <QWheelEvent>

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/helpers/ShellNotifications.h"
#include "tests/support/HostileImages.h"
#include "tests/support/QuillbyTest.h"
#include "timeline/KRPhotoImageView.h"
#include "timeline/KRPhotoZoomController.h"
#include "timeline/QBVideoZoomController.h"

namespace {

// A picture of one colour compresses well, so even 4000 x 3000 pixels make a short answer. The
// tests care about the pixel size, not the content.
QByteArray jpegOfSize(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 60);
    return data;
}

// The status can be set apart from the body, so that a perfectly good JPEG can come with a failing
// status, as the 404 case needs.
ScriptedAnswer imageAnswer(const QByteArray& data, int status = 200)
{
    return ScriptedAnswer::text(data, "image/jpeg", status);
}

// Counts "QBPhotoWindowDidClose" and keeps who posted it.
struct CloseRecorder
{
    // The observer is registered under this object. Being a QObject, it also keeps the recorder
    // from being copied, which matters because the callback holds the recorder's own address.
    QObject owner;
    QList<QObject*> senders;
    CloseRecorder()
    {
        NotificationCenter::defaultCenter().addObserver(&owner, ShellNotifications::PhotoWindowDidClose,
                                                        [this](const Notification& n) { senders << n.sender; });
    }
};

} // namespace

class KRPhotoZoomControllerTest : public QuillbyTest
{
protected:
    // Gives the full address on the local service, so that a load reaches the answer scripted for
    // the same path.
    QString url(const QString& path) { return env().service().baseUrl() + path; }

    // Shows a window for `path` and waits until its photo is shown.
    std::unique_ptr<KRPhotoZoomController> openPhoto(const QString& photoURL, bool allowCopy = false,
                                                     const QString& alt = QString())
    {
        auto controller = std::make_unique<KRPhotoZoomController>(photoURL, alt, allowCopy);
        controller->window()->show();
        // The window may still be loading when it is returned. A test can therefore look at the
        // state before the photo arrives, and has to wait on hasImage before it looks at the
        // photo.
        return controller;
    }
};

TEST(KRPhotoZoomControllerPureTest, PhotoProxyAddressesOpenTheOriginal)
{
    // Proxy addresses are recognised under both the base host and the CDN host, so both are fixed
    // here; the table has a row for each and one for a foreign host.
    ServiceURLs::overrideBaseURL(QStringLiteral("https://quillby.test"));
    ServiceURLs::overrideCDNBaseURL(QStringLiteral("https://cdn.quillby.test"));
    struct Case
    {
        const char* given;
        const char* expected;
    } cases[] = {
        {"https://cdn.quillby.test/photos/600x/https%3A%2F%2Fblog.example%2Fa%20b.jpg", "https://blog.example/a b.jpg"},
        {"https://quillby.test/photos/300/https%3A%2F%2Fblog.example%2Fp.png", "https://blog.example/p.png"},
        // A size segment and nothing after it: the proxy address itself.
        {"https://cdn.quillby.test/photos/600x", "https://cdn.quillby.test/photos/600x"},
        // What follows makes no address with a scheme.
        {"https://cdn.quillby.test/photos/600x/just-a-name.jpg", "https://cdn.quillby.test/photos/600x/just-a-name.jpg"},
        // "/photos/" of another host is left alone.
        {"https://other.example/photos/600x/https%3A%2F%2Fblog.example%2Fp.png",
         "https://other.example/photos/600x/https%3A%2F%2Fblog.example%2Fp.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KRPhotoZoomController::normalizedImageURL(QUrl(QString::fromUtf8(c.given))),
                  QUrl(QString::fromUtf8(c.expected)))
            << c.given;
    }
    EXPECT_TRUE(KRPhotoZoomController::normalizedImageURL(QUrl()).isEmpty());
    // The overrides are static and outlast the test, and a plain TEST has no fixture to clean up
    // after it, so both are set again before leaving.
    ServiceURLs::overrideBaseURL(QString());
    ServiceURLs::overrideCDNBaseURL(QString());
}

TEST(KRPhotoZoomControllerPureTest, WindowTakesThePhotosProportionsWithinLimits)
{
    // The photo's shorter side stays at 500 and the longer one follows the proportions. Then the
    // longer side is capped at 800, or at the visible height if that is less, and the width is
    // raised to at least 280. So 100 x 1000 on a screen 600 high becomes 60 x 600 and then 280 x
    // 600, no longer in the photo's proportions. A photo without a width leaves the window as it
    // was.
    const QSize window(500, 500);
    const QSize screen(1920, 1080);
    struct Case
    {
        QSizeF image;
        QSize visible;
        QSize expected;
    } cases[] = {
        {{4000, 3000}, screen, {667, 500}}, // 666.67 rounds up
        {{3000, 4000}, screen, {500, 667}},
        {{2000, 1000}, screen, {800, 400}}, // 1000 x 500, capped at 800
        {{100, 1000}, screen, {280, 800}},  // 80 x 800, widened to the minimum
        {{100, 1000}, {1024, 600}, {280, 600}},
        {{500, 500}, screen, {500, 500}},
        {{0, 300}, screen, {500, 500}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KRPhotoZoomController::windowSizeForImage(window, c.image, c.visible), c.expected)
            << c.image.width() << "x" << c.image.height();
    }
}

TEST(KRPhotoZoomControllerPureTest, ZoomLimits)
{
    // The smaller of the two ratios wins, so that both sides fit: 667 / 4000 is 0.16675 and 500 /
    // 3000 is 0.16667.
    EXPECT_DOUBLE_EQ(KRPhotoZoomController::defaultZoomScaleForImageSize({4000, 3000}, {667, 500}), 500.0 / 3000);
    // Never enlarged; never below a tenth.
    EXPECT_DOUBLE_EQ(KRPhotoZoomController::defaultZoomScaleForImageSize({100, 100}, {500, 500}), 1.0);
    // The width alone would ask for 500 / 100000, or 0.005, which is raised to 0.1.
    EXPECT_DOUBLE_EQ(KRPhotoZoomController::defaultZoomScaleForImageSize({100000, 100}, {500, 500}), 0.1);
    // A size with a zero side has no usable ratio and gets 1.0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(KRPhotoZoomController::defaultZoomScaleForImageSize({0, 100}, {500, 500}), 1.0);
    // The minimum lies below the fitted scale when the photo is larger than its area: a fit of 0.5
    // allows 0.3, and a fit of 0.15 allows 0.1. A photo that fits at its own size cannot be made
    // smaller, so its minimum is 1.0.
    EXPECT_DOUBLE_EQ(KRPhotoZoomController::minimumZoomScale({1000, 1000}, {500, 500}), 0.3);
    EXPECT_DOUBLE_EQ(KRPhotoZoomController::minimumZoomScale({1000, 1000}, {150, 150}), 0.1);
    EXPECT_DOUBLE_EQ(KRPhotoZoomController::minimumZoomScale({100, 100}, {500, 500}), 1.0);
    EXPECT_DOUBLE_EQ(KRPhotoZoomController::minimumZoomScale({}, {500, 500}), 0.1);
}

TEST(KRPhotoZoomControllerPureTest, CopiedElementKeepsAddressAndAltInTheirAttributes)
{
    // Without an alt text the attribute is left out altogether, not written empty.
    EXPECT_EQ(KRPhotoZoomController::htmlForPhoto(QStringLiteral("https://a.example/p.jpg"), QString()),
              QStringLiteral("<img src=\"https://a.example/p.jpg\">"));
    // In the alt text both kinds of quotes are dropped, while the ampersand is kept and escaped.
    EXPECT_EQ(KRPhotoZoomController::htmlForPhoto(QStringLiteral("https://a.example/p.jpg"),
                                                  QStringLiteral("Ann's \"big\" day & night")),
              QStringLiteral("<img src=\"https://a.example/p.jpg\" alt=\"Anns big day &amp; night\">"));
    // In the address quotes are escaped, not dropped, since dropping one would change where it
    // leads. An unescaped quote would end the src attribute, and the rest would be read as
    // elements.
    EXPECT_EQ(KRPhotoZoomController::htmlForPhoto(QStringLiteral("https://a.example/\"><script>x</script>"), QString()),
              QStringLiteral("<img src=\"https://a.example/&quot;&gt;&lt;script&gt;x&lt;/script&gt;\">"));
}

TEST_F(KRPhotoZoomControllerTest, LargePhotoOpensFittedThenZoomsInSteps)
{
    env().service().script(QStringLiteral("GET"), QStringLiteral("/big.jpg"), imageAnswer(jpegOfSize(4000, 3000)));
    auto controller = openPhoto(url(QStringLiteral("/big.jpg")), true, QStringLiteral("A \"big\" one"));
    // The copy action exists from the start but is off until there is a photo. This has to be
    // checked before waitFor, which lets the answer arrive.
    EXPECT_FALSE(controller->copyHTMLAction()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return controller->hasImage(); }));

    QWidget* window = controller->window();
    // The window keeps its height; the photo's area below the toolbar takes the
    // photo's proportions.
    EXPECT_EQ(window->height(), 500);
    const int areaHeight = 500 - controller->toolbar()->height();
    // The toolbar takes its share of the 500 first. With a toolbar 40 high, for example, the area
    // would be 460 high and qRound(613.33), or 613, wide.
    EXPECT_EQ(controller->scrollView()->size(), QSize(qRound(areaHeight * 4 / 3.0), areaHeight));
    // The title is the host of the photo's address, here that of the local service.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(controller->imageSize(), QSizeF(4000, 3000));
    EXPECT_FALSE(controller->isLoading());
    // Fitted: the whole photo shows, fills its area and nothing scrolls.
    const QSize shown = controller->imageView()->size();
    const QSize area = controller->scrollView()->viewport()->size();
    EXPECT_LE(shown.width(), area.width());
    EXPECT_LE(shown.height(), area.height());
    // One pixel of slack allows for rounding the scaled photo to whole pixels.
    EXPECT_GE(shown.width(), area.width() - 1);
    EXPECT_GE(shown.height(), area.height() - 1);
    EXPECT_LT(controller->zoomScale(), 1.0);

    // Zooming out stops at the minimum.
    for (int i = 0; i < 40; ++i)
        controller->zoomOut();
    // Forty steps are far more than needed. The photo opens at less than 500 / 3000, about 0.167,
    // and each step divides by roughly 1.25, so a few steps reach the minimum, where the action
    // goes off.
    EXPECT_FALSE(controller->zoomOutAction()->isEnabled());
    EXPECT_GE(controller->zoomScale(), 0.1);

    // Ctrl and the wheel zoom too.
    const qreal before = controller->zoomScale();
    QWidget* viewport = controller->scrollView()->viewport();
    // An angle delta of 120 is one notch of an ordinary wheel, and one notch has to equal one zoom
    // step. sendEvent delivers at once, so the scale can be read straight afterwards.
    QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
    EXPECT_DOUBLE_EQ(controller->zoomScale(), before * KRPhotoZoomController::kZoomStep);

    EXPECT_TRUE(controller->copyHTMLAction()->isEnabled());
    controller->htmlCopyButton()->click();
    // The alt text was given as A "big" one; its quotes are gone in the copied element.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("<img src=\"%1\" alt=\"A big one\">").arg(url(QStringLiteral("/big.jpg"))));
    EXPECT_EQ(controller->htmlCopyButton()->text(), QStringLiteral("✓ Copied"));

    // The window has no menu bar, yet Ctrl+W closes it.
    CloseRecorder closes;
    // Qt matches a window's shortcuts against the active window, and showing a window does not
    // ensure that it becomes active in a test run.
    QApplication::setActiveWindow(window);
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
    // The sender is the window widget, not the controller, and there is exactly one notification.
    EXPECT_EQ(closes.senders, QList<QObject*>{window});
}

TEST_F(KRPhotoZoomControllerTest, ProxiedPhotoLoadsTheOriginalAndOffersNoCopyUnlessAllowed)
{
    env().service().script(QStringLiteral("GET"), QStringLiteral("/original.jpg"), imageAnswer(jpegOfSize(300, 200)));
    ServiceURLs::overrideCDNBaseURL(QStringLiteral("https://cdn.quillby.test"));
    const QString original = url(QStringLiteral("/original.jpg"));
    // Percent-encoding turns the slashes of the original address into %2F, so the whole address
    // fits into one path segment after the size.
    auto controller = openPhoto(QStringLiteral("https://cdn.quillby.test/photos/600x/") +
                                QString::fromLatin1(QUrl::toPercentEncoding(original)));
    ASSERT_TRUE(waitFor([&] { return controller->hasImage(); }));
    EXPECT_EQ(controller->photoURL(), original);
    // A single request for the original shows that the proxy address was not fetched first.
    ASSERT_EQ(env().service().requests().size(), 1);
    EXPECT_EQ(env().service().requests().value(0).path, QStringLiteral("/original.jpg"));
    // A small photo is shown at its own size.
    ASSERT_DOUBLE_EQ(controller->zoomScale(), 1.0);
    // From 1.0, nine steps give about 7.45 and the tenth stops at 8.0.
    for (int i = 0; i < 9; ++i)
        controller->zoomInAction()->trigger();
    EXPECT_NEAR(controller->zoomScale(), 7.45, 0.01);
    EXPECT_TRUE(controller->zoomInAction()->isEnabled());
    controller->zoomInAction()->trigger();
    EXPECT_DOUBLE_EQ(controller->zoomScale(), 8.0);
    EXPECT_FALSE(controller->zoomInAction()->isEnabled());
    // 300 x 200 pixels at a scale of 8.0.
    EXPECT_EQ(controller->imageView()->size(), QSize(2400, 1600));

    // When copying is not allowed the action is absent, not just disabled, so code that uses it
    // must check for null.
    EXPECT_EQ(controller->copyHTMLAction(), nullptr);
    EXPECT_EQ(controller->toolbar()->actions().size(), 2);
}

TEST_F(KRPhotoZoomControllerTest, UnusableAnswersAndAddressesLeaveTheWindowEmpty)
{
    // The body is a valid JPEG, so the status alone has to be enough to refuse it. The second
    // answer is the reverse: status 200 and an image type, but a body that cannot be decoded.
    env().service().script(QStringLiteral("GET"), QStringLiteral("/missing.jpg"),
                           imageAnswer(jpegOfSize(50, 50), 404));
    env().service().script(QStringLiteral("GET"), QStringLiteral("/text.jpg"),
                           ScriptedAnswer::text("not an image", "image/jpeg"));
    for (const QString& path : {QStringLiteral("/missing.jpg"), QStringLiteral("/text.jpg")}) {
        auto controller = openPhoto(url(path));
        const QSize size = controller->window()->size();
        // The wait is on isLoading, since hasImage does not become true for these answers. Waiting
        // for the photo would just run into the time limit.
        ASSERT_TRUE(waitFor([&] { return !controller->isLoading(); })) << qPrintable(path);
        EXPECT_FALSE(controller->hasImage());
        EXPECT_EQ(controller->window()->size(), size);
        EXPECT_FALSE(controller->zoomInAction()->isEnabled());
    }

    // Only web addresses are fetched: a "photo" link may come from any page.
    for (const QString& address : {QStringLiteral("file:///etc/passwd"), QStringLiteral("not an address")}) {
        auto controller = openPhoto(address);
        // A refused address is not kept: imageURL is empty and no load begins. With no host to
        // name, the title is the plain word "Photo".
        EXPECT_TRUE(controller->imageURL().isEmpty());
        EXPECT_FALSE(controller->isLoading());
        EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("Photo"));
    }
    // Both requests come from the first loop; the refused addresses added none.
    EXPECT_EQ(env().service().requests().size(), 2);
}

TEST_F(KRPhotoZoomControllerTest, HostilePhotosAreRefusedWithoutTakingTheMemory)
{
    // A photo link may lead to any server: one that never stops sending, and one
    // whose tens of kilobytes unpack into 256 MB to draw.
    auto progress = std::make_shared<HostileImages::StreamProgress>();
    env().service().script(QStringLiteral("GET"), QStringLiteral("/endless.png"),
                           HostileImages::endlessImage(HostileImages::kEndlessBytes, progress));
    // This picture is small on the wire, so a limit on received bytes would not stop it. It has to
    // be refused for the size it unpacks to.
    env().service().script(QStringLiteral("GET"), QStringLiteral("/bomb.png"),
                           ScriptedAnswer::text(HostileImages::hugePicture(), "image/png"));
    for (const QString& path : {QStringLiteral("/endless.png"), QStringLiteral("/bomb.png")}) {
        SCOPED_TRACE(path.toStdString());
        auto controller = openPhoto(url(path));
        const QSize size = controller->window()->size();
        ASSERT_TRUE(waitFor([&] { return !controller->isLoading(); }));
        EXPECT_FALSE(controller->hasImage());
        EXPECT_EQ(controller->window()->size(), size);
    }
    // Refused while it arrived, not read whole first.
    ASSERT_TRUE(waitFor([&] { return progress->ended.load(); }));
    EXPECT_FALSE(progress->complete.load());
    // Data can sit in socket buffers without the window having read it, so the bound is half the
    // stream and not an exact count.
    EXPECT_LT(progress->served.load(), HostileImages::kEndlessBytes / 2);
}

TEST_F(KRPhotoZoomControllerTest, ClosingDropsTheAnswerStillOnItsWayAndTellsOnce)
{
    // The promise is a gate: the handler holds back its answer until the test sets the value. The
    // shared future is used because the route's lambda takes a copy of it, and a plain std::future
    // cannot be copied.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const QByteArray photo = jpegOfSize(400, 300);
    env().service().route(QStringLiteral("GET"), QStringLiteral("/slow.jpg"),
                          [released, photo](const RecordedRequest&, ServiceState&) {
                              // The wait has a limit, so the handler ends even if the release does
                              // not come.
                              released.wait_for(std::chrono::seconds(30));
                              return imageAnswer(photo);
                          });
    CloseRecorder closes;
    auto controller = openPhoto(url(QStringLiteral("/slow.jpg")));
    QWidget* window = controller->window();
    const QSize size = window->size();
    // The request must have reached the service before the window closes. Otherwise the close
    // could come before there was any answer on its way.
    ASSERT_TRUE(waitFor([&] { return env().service().requests().size() == 1; }));
    window->close();
    // The answer is let go after the close, so it can arrive only at a closed window.
    release.set_value();
    EXPECT_EQ(closes.senders, QList<QObject*>{window});
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller->hasImage());
    EXPECT_EQ(window->size(), size);
    EXPECT_EQ(closes.senders.size(), 1);
}

TEST_F(KRPhotoZoomControllerTest, TheFrameIsKeptOnceTheWindowComesToRest)
{
    env().service().script(QStringLiteral("GET"), QStringLiteral("/square.jpg"), imageAnswer(jpegOfSize(500, 500)));
    int writes = 0;
    QObject watcher;
    // Other settings use the same store, hence the filter on the key. The watcher is declared
    // after the counter and so is destroyed before it, which cuts the connection while the counter
    // still exists.
    QObject::connect(&UserDefaults::standard(), &UserDefaults::changed, &watcher, [&](const QString& key) {
        if (key == QStringLiteral("PhotoZoomWindow"))
            ++writes;
    });
    const auto stored = [] { return UserDefaults::standard().stringForKey(QStringLiteral("PhotoZoomWindow")); };
    // The stored form is Qt's own geometry data as Base64 text, so a frame can be compared with
    // the stored string directly.
    const auto frameOf = [](QWidget* window) { return QString::fromLatin1(window->saveGeometry().toBase64()); };
    auto controller = openPhoto(url(QStringLiteral("/square.jpg")));
    QWidget* window = controller->window();
    ASSERT_TRUE(waitFor([&] { return controller->hasImage(); }));
    // Opening the window and fitting it to the photo change the frame as well. Their delay is run
    // out and the counter set back to zero, so that only the drag is counted below.
    env().clock().advance(KRPhotoZoomController::kFrameSettleMs);
    writes = 0;

    // A drag across the screen: a hundred moves, one write once it stops.
    const QPoint start = window->pos();
    for (int i = 1; i <= 100; ++i) {
        // Each move is delivered by the processEvents that follows, so the delay starts again a
        // hundred times.
        window->move(start + QPoint(i, i / 2));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(writes, 0);
    // One millisecond short of the delay nothing may be written; the next advance completes it.
    // This fixes the delay as counted from the last move.
    env().clock().advance(KRPhotoZoomController::kFrameSettleMs - 1);
    EXPECT_EQ(writes, 0);
    env().clock().advance(1);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(stored(), frameOf(window));

    // Closed while still being resized: the last frame is kept as it closes.
    for (int i = 1; i <= 10; ++i) {
        window->resize(window->size() + QSize(4, 2));
        QCoreApplication::processEvents();
    }
    // Taken before the close, to show that the frame written is the one the window had at that
    // moment.
    const QString resized = frameOf(window);
    window->close();
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(stored(), resized);
    // The delay begun by the last resize would end here. The close has already written the frame,
    // so no third write may follow.
    env().clock().advance(KRPhotoZoomController::kFrameSettleMs);
    EXPECT_EQ(writes, 2);
    // The next window opens where the last one was left.
    auto last = std::make_unique<KRPhotoZoomController>(url(QStringLiteral("/square.jpg")), QString(), false);
    EXPECT_EQ(last->window()->size(), window->size());

    // Gone without a close (the program quitting): kept too.
    last->window()->show();
    QCoreApplication::processEvents();
    // Showing the window may begin a delay of its own. It is run out before the count is taken, so
    // that the move below accounts for the one further write.
    env().clock().advance(KRPhotoZoomController::kFrameSettleMs);
    const int before = writes;
    last->window()->move(last->window()->pos() + QPoint(7, 7));
    QCoreApplication::processEvents();
    const QString moved = frameOf(last->window());
    EXPECT_EQ(writes, before);
    // Destroying the controller has to write the pending frame itself, since there was no close
    // event and the clock has not moved.
    last.reset();
    EXPECT_EQ(writes, before + 1);
    EXPECT_EQ(stored(), moved);
}

TEST(KRPhotoZoomControllerFactoryTest, MakesPhotoAndVideoWindowsAndHandsOnTheRest)
{
    QString handedOn;
    // The function passed in is asked about kinds the photo factory does not make. It notes the
    // kind it was asked for, so an empty note later proves it was not called.
    const auto factory = KRPhotoZoomController::toolWindowFactory(
        [&](const QString& kind, const QVariantMap&) -> std::unique_ptr<KRToolWindow> {
            handedOn = kind;
            return nullptr;
        });
    auto photo = factory(KRToolWindows::Photo, {{KRToolWindows::KeyURL, QStringLiteral("https://a.example/p.jpg")},
                                                {KRToolWindows::KeyAltText, QStringLiteral("Alt")},
                                                {KRToolWindows::KeyAllowCopy, true}});
    // The factory returns the base type KRToolWindow, so the cast shows which kind of window was
    // really made.
    auto* photoWindow = dynamic_cast<KRPhotoZoomController*>(photo.get());
    ASSERT_NE(photoWindow, nullptr);
    EXPECT_EQ(photoWindow->photoAlt(), QStringLiteral("Alt"));
    EXPECT_TRUE(photoWindow->isAllowCopy());
    auto video = factory(KRToolWindows::Video, {{KRToolWindows::KeyURL, QStringLiteral("https://a.example/v.mp4")}});
    ASSERT_NE(dynamic_cast<QBVideoZoomController*>(video.get()), nullptr);
    EXPECT_TRUE(handedOn.isEmpty());
    // Whatever the function passed in returns is handed back as it is, including null, so a caller
    // must be ready for no window.
    EXPECT_EQ(factory(KRToolWindows::Logs, {}), nullptr);
    EXPECT_EQ(handedOn, KRToolWindows::Logs);
}
