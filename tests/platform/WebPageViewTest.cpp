/*
 * Drives WebPageView through its two lives: before WebModule has loaded, when there is no engine
 * view and requests have to wait, and after, when a new view gets its engine view at once. The
 * tests ask for pages and scripts, then spin waitFor until callbacks set local flags, since
 * answers arrive asynchronously. They check that waiting requests are carried out, that those of a
 * destroyed object or view are dropped, and that main-frame navigations are put to the view's
 * policy with their address and type. The first and last tests need a process where the module has
 * not been loaded yet.
 */
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include <QPointer>
#include <QVariant>

#include "platform/WebModule.h"
#include "platform/WebPageView.h"
#include "tests/support/QuillbyTest.h"

// Each test runs in a process of its own: the web module is not loaded when it starts.
class WebPageViewTest : public QuillbyTest
{
protected:
    struct Navigation
    {
        QUrl url;
        WebNavigationType type;
    };

    // Runs `script` in the page and waits for its value.
    static QVariant evaluate(WebPageView& view, const QString& script)
    {
        // The answer lives on the heap and the callback holds a share of it, so a script that
        // answers after waitFor has given up still writes into living memory. The optional tells a
        // script that has not answered from one that answered with a null value; on a timeout the
        // test fails and the caller gets an empty QVariant.
        auto answer = std::make_shared<std::optional<QVariant>>();
        view.runJavaScript(script, [answer](const QVariant& value) { *answer = value; });
        EXPECT_TRUE(waitFor([&] { return answer->has_value(); }));
        return answer->value_or(QVariant());
    }
};

TEST_F(WebPageViewTest, WhatAPageIsAskedBeforeTheModuleLoadsIsDoneInOrder)
{
    ASSERT_FALSE(WebModule::isLoaded());
    WebPageView view;
    view.resize(400, 300);
    view.show();
    // No engine view exists yet, so the requests that follow have to be kept by the view until the
    // module is there.
    EXPECT_EQ(view.engineView(), nullptr);

    // A page, then a script, then another page: the script runs in the first.
    view.setHtml(QStringLiteral("<html><head><title>First</title></head><body>one</body></html>"));
    QString firstTitle;
    bool answered = false;
    view.runJavaScript(QStringLiteral("document.title"), [&](const QVariant& value) {
        firstTitle = value.toString();
        answered = true;
    });
    bool finished = false;
    QObject::connect(&view, &WebPageView::loadFinished, &view, [&](bool ok) { finished = ok; });
    // This object is deleted before the event loop turns again, so its callback is still waiting
    // when its context goes.
    QObject* dropped = new QObject;
    bool droppedCalled = false;
    WebModule::whenLoaded(dropped, [&](WebBackend*) { droppedCalled = true; });
    delete dropped;

    ASSERT_TRUE(waitFor([&] { return view.engineView() != nullptr; }));
    EXPECT_TRUE(WebModule::isLoaded());
    EXPECT_EQ(view.engineView()->parentWidget(), &view);
    EXPECT_EQ(view.focusProxy(), view.engineView());
    ASSERT_TRUE(waitFor([&] { return answered && finished; }));
    EXPECT_TRUE(firstTitle.isEmpty() || firstTitle == QLatin1String("First")) << firstTitle.toStdString();
    EXPECT_EQ(evaluate(view, QStringLiteral("document.body.textContent")).toString(), QStringLiteral("one"));
    EXPECT_EQ(view.title(), QStringLiteral("First"));
    // What waited on an object that went is never called.
    EXPECT_FALSE(droppedCalled);

    // Loaded, a new view has its engine's view at once.
    WebPageView second;
    EXPECT_NE(second.engineView(), nullptr);
}

TEST_F(WebPageViewTest, EveryNavigationOfThePageGoesThroughItsPolicy)
{
    struct Case
    {
        // Goes into SCOPED_TRACE, so that a failed expectation tells which row it belongs to.
        const char* name;
        bool unknownSchemesToNavigation;
        const char* script; // null: the program loads the address itself
        const char* expectedURL;
        std::optional<WebNavigationType> expectedType; // none: whatever the engine calls it
    };
    const Case cases[] = {
        {"a clicked link", false, "document.getElementById('link').click()", "https://example.com/clicked",
         WebNavigationType::LinkClicked},
        {"the program's load", false, nullptr, "https://example.com/typed", WebNavigationType::Typed},
        {"a program address, taken", true, "location.href = 'quillby://post?text=x'", "quillby://post?text=x",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebViewSettings settings;
        settings.unknownSchemesToNavigation = c.unknownSchemesToNavigation;
        WebPageView view(nullptr, settings);
        view.resize(400, 300);
        view.show();
        QList<Navigation> asked;
        // The policy also sees the load that setHtml causes. Addresses with the about and data
        // schemes are therefore let through and left out of `asked`, so that `asked.first()` is
        // the navigation the case set off. The rest is recorded and refused, which keeps the test
        // off the network.
        view.setNavigationPolicy([&](const QUrl& url, WebNavigationType type, bool isMainFrame) {
            if (isMainFrame && url.scheme() != QLatin1String("about") && url.scheme() != QLatin1String("data"))
                asked << Navigation{url, type};
            // Nothing leaves the page it has.
            return url.scheme() == QLatin1String("about") || url.scheme() == QLatin1String("data");
        });
        bool loaded = false;
        QObject::connect(&view, &WebPageView::loadFinished, &view, [&](bool ok) { loaded = ok; });
        view.setHtml(QStringLiteral("<html><body><a id=\"link\" href=\"https://example.com/clicked\">x</a>"
                                    "</body></html>"),
                     QUrl(QStringLiteral("https://example.com/")));
        // The link must exist before a script can click it, and a load still under way could mix
        // with the navigation under test.
        ASSERT_TRUE(waitFor([&] { return loaded; }));
        // The appended "; 1" gives each script a plain number as its value, whatever the statement
        // before it yields.
        if (c.script)
            evaluate(view, QString::fromLatin1(c.script) + QStringLiteral("; 1"));
        else
            view.load(QUrl(QString::fromLatin1(c.expectedURL)));
        ASSERT_TRUE(waitFor([&] { return !asked.isEmpty(); }));
        EXPECT_EQ(asked.first().url, QUrl(QString::fromLatin1(c.expectedURL)));
        if (c.expectedType)
            EXPECT_EQ(int(asked.first().type), int(*c.expectedType));
    }
}

TEST_F(WebPageViewTest, APageViewGoneBeforeTheModuleLoadsLeavesNothingBehind)
{
    auto* view = new WebPageView;
    view->load(QUrl(QStringLiteral("about:blank")));
    bool answered = false;
    view->runJavaScript(QStringLiteral("1"), [&](const QVariant&) { answered = true; });
    delete view;
    // The module still loads, and what comes after it is served.
    WebPageView next;
    ASSERT_TRUE(waitFor([&] { return next.engineView() != nullptr; }));
    // Checked only once `next` has its engine view: by then the module has loaded, and a script
    // left over from the deleted view would have had its chance to run.
    EXPECT_FALSE(answered);
}
