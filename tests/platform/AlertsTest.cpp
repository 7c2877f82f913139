#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "platform/Alerts.h"
#include "tests/support/QuillbyTest.h"

class AlertsTest : public QuillbyTest
{
};

TEST_F(AlertsTest, ADialogAnswersWithItsButtonsCodeAndNeverEndsTheProgram)
{
    DialogAlerts dialogs;
    std::optional<int> answer;
    dialogs.present(Alerts::Request{QStringLiteral("Title"), QStringLiteral("Message"),
                                    {QStringLiteral("Sign In"), QStringLiteral("Cancel")}, nullptr},
                    [&](int response) { answer = response; });
    QMessageBox* box = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* candidate = qobject_cast<QMessageBox*>(widget); candidate && candidate->isVisible())
            box = candidate;
    }
    ASSERT_NE(box, nullptr);
    // Between the welcome window and the main window an alert can be the only
    // window open: closing it must not make the application quit.
    EXPECT_FALSE(box->testAttribute(Qt::WA_QuitOnClose));
    // Without a window of its own it holds every window until answered.
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(QApplication::activeModalWidget(), box);
    ASSERT_EQ(box->buttons().size(), 2);
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == QLatin1String("Cancel"))
            button->click();
    }
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, Alerts::kSecondButton);
}

TEST_F(AlertsTest, ReturnPressesTheButtonTheQuestionNamesAsItsDefault)
{
    DialogAlerts dialogs;
    struct Case
    {
        int defaultButton;
        int expected;
    };
    // Out of range falls back to the first button.
    const Case cases[] = {{0, Alerts::kFirstButton}, {1, Alerts::kSecondButton}, {7, Alerts::kFirstButton}};
    for (const Case& c : cases) {
        std::optional<int> answer;
        Alerts::Request request{QStringLiteral("Quit?"), QStringLiteral("Unsent work."),
                                {QStringLiteral("Quit"), QStringLiteral("Cancel")}, nullptr};
        request.defaultButton = c.defaultButton;
        dialogs.present(request, [&](int response) { answer = response; });
        QMessageBox* box = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* candidate = qobject_cast<QMessageBox*>(widget); candidate && candidate->isVisible())
                box = candidate;
        }
        ASSERT_NE(box, nullptr);
        QTest::keyClick(box, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return answer.has_value(); })) << c.defaultButton;
        EXPECT_EQ(*answer, c.expected) << c.defaultButton;
    }
}
