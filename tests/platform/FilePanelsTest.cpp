#include <optional>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include "platform/OpenPanel.h"
#include "platform/SavePanel.h"
#include "tests/support/QuillbyTest.h"

namespace {

// Answers the file dialog that is about to open, once it shows, after `check` has looked at it.
void whenDialogShows(const std::function<void(QFileDialog&)>& check, const QString& answer = QString())
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, check, answer] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            poll->stop();
            poll->deleteLater();
            check(*dialog);
            if (answer.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(answer);
                static_cast<QDialog*>(dialog)->accept();
            }
            return;
        }
    });
    poll->start(5);
}

} // namespace

class FilePanelsTest : public QuillbyTest
{
};

// The program's own windows never end it when closed, so a panel closing while
// it is the only other window would otherwise make the program quit.
TEST_F(FilePanelsTest, PanelsNeverEndTheProgramAndAnswerWithThePath)
{
    DialogSavePanel save;
    const QString chosen = env().home() + QStringLiteral("/Quillby.bar");
    whenDialogShows(
        [](QFileDialog& dialog) {
            EXPECT_FALSE(dialog.testAttribute(Qt::WA_QuitOnClose));
            EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
            EXPECT_EQ(dialog.selectedFiles().value(0).section(QLatin1Char('/'), -1), QStringLiteral("Quillby.bar"));
        },
        chosen);
    std::optional<QString> saved;
    save.run({QStringLiteral("Quillby.bar"), QString()}, [&](const QString& path) { saved = path; });
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, chosen);

    DialogOpenPanel open;
    whenDialogShows([](QFileDialog& dialog) {
        EXPECT_FALSE(dialog.testAttribute(Qt::WA_QuitOnClose));
        EXPECT_EQ(dialog.nameFilters(), QStringList{QStringLiteral("*.bar *.zip")});
    });
    std::optional<QString> opened;
    open.run({QString(), {QStringLiteral("bar"), QStringLiteral("zip")}, false, {}}, [&](const QString& path) { opened = path; });
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(opened->isEmpty()) << "cancelled";
}
