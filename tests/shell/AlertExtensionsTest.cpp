/*
 * Checks that the alert helpers can be called from the main thread or another one, and that they
 * return before the alert appears. The alerts go to the test environment's recorder, which keeps
 * each request and supplies the answer, so the tests wait for the result and then compare texts,
 * buttons and response codes.
 */
#include <thread>

#include "shell/helpers/AlertExtensions.h"
#include "tests/support/QuillbyTest.h"

class AlertExtensionsTest : public QuillbyTest
{
};

TEST_F(AlertExtensionsTest, EmptyArgumentsTakeTheDefaultsAndTheAlertComesLater)
{
    int response = 0;
    // The handler writes to a local by reference, so the test has to wait for the alert before it
    // returns.
    kr_showOneButtonAlert(QString(), QString(), QString(), [&](int r) { response = r; });
    // Even on the main thread the alert is only scheduled.
    EXPECT_TRUE(env().alerts().shown().isEmpty());
    ASSERT_TRUE(waitFor([&] { return !env().alerts().shown().isEmpty(); }));
    const Alerts::Request shown = env().alerts().last();
    EXPECT_EQ(shown.title, QStringLiteral("Error"));
    EXPECT_EQ(shown.message, QStringLiteral("The request could not be completed. Please try again."));
    EXPECT_EQ(shown.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(response, 1000);
}

TEST_F(AlertExtensionsTest, TwoButtonsFromAnotherThread)
{
    // The answer is set before the alert is requested, since the alert is answered without further
    // action by the test.
    env().alerts().answerNext(Alerts::kSecondButton);
    std::atomic<int> response{0};
    std::thread worker([&] {
        kr_showTwoButtonAlert(QStringLiteral("Delete Post?"), QStringLiteral("It cannot be undone."),
                              QStringLiteral("Delete"), QString(), [&](int r) { response = r; });
    });
    // The main thread runs no event loop while it joins, so a helper that waited for the alert
    // here would hang the test.
    worker.join();
    ASSERT_TRUE(waitFor([&] { return response.load() != 0; }));
    // The second button answers 1001, where the first gives 1000.
    EXPECT_EQ(response.load(), 1001);
    const Alerts::Request shown = env().alerts().last();
    EXPECT_EQ(shown.title, QStringLiteral("Delete Post?"));
    EXPECT_EQ(shown.message, QStringLiteral("It cannot be undone."));
    // The empty fourth argument became the default label "Cancel".
    EXPECT_EQ(shown.buttons, (QStringList{QStringLiteral("Delete"), QStringLiteral("Cancel")}));
}
