#include <QApplication>
#include <QLabel>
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

TEST_F(AlertsTest, OutsideTextShowsAsWrittenInABoxWideEnoughToRead)
{
    // The service's error texts, page and book titles reach alerts: markup in
    // them is text, and a link in them is no link.
    const QString title = QStringLiteral("<b>Could not</b> save \"<i>x</i>\"");
    const QString message =
        QStringLiteral("The server said: <a href=\"file:///etc/passwd\">open me</a> "
                       "<img src=\"https://tracker.example/pixel.png\"> and nothing more than that.");
    DialogAlerts dialogs;
    dialogs.present(Alerts::Request{title, message, {}, nullptr}, [](int) {});
    QMessageBox* box = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* candidate = qobject_cast<QMessageBox*>(widget); candidate && candidate->isVisible())
            box = candidate;
    }
    ASSERT_NE(box, nullptr);
    auto* titleLabel = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* messageLabel = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(titleLabel, nullptr);
    ASSERT_NE(messageLabel, nullptr);
    for (QLabel* label : {titleLabel, messageLabel}) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        EXPECT_FALSE(label->openExternalLinks()) << label->objectName().toStdString();
    }
    EXPECT_EQ(titleLabel->text(), title);
    EXPECT_EQ(messageLabel->text(), message);

    // Wide enough that a sentence or two is not a column of words.
    EXPECT_GE(messageLabel->width(), box->fontMetrics().averageCharWidth() * 50);
    const int lines = messageLabel->height() / box->fontMetrics().lineSpacing();
    EXPECT_LE(lines, 4);
    box->done(0);
}
