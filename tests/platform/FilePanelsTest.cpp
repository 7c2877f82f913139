#include <optional>

#include <QApplication>
#include <QDir>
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
        EXPECT_EQ(dialog.nameFilters(), QStringList{QStringLiteral("Supported files (*.bar *.zip)")});
    });
    std::optional<QString> opened;
    open.run({QString(), {QStringLiteral("bar"), QStringLiteral("zip")}, false, {}}, [&](const QString& path) { opened = path; });
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(opened->isEmpty()) << "cancelled";
}

// A panel opens where the caller asks, else in the home folder (never in the
// folder the program was started from), and its filter has a name.
TEST_F(FilePanelsTest, AnOpenPanelStartsInItsFolderWithANamedFilter)
{
    const QString pictures = env().home() + QStringLiteral("/Pictures");
    ASSERT_TRUE(QDir().mkpath(pictures));
    struct Case
    {
        QString directory;
        QString typesName;
        QString startsIn;
        QString filter;
    };
    const Case cases[] = {
        {pictures, QStringLiteral("Photos and videos"), pictures, QStringLiteral("Photos and videos (*.jpg *.mov)")},
        // A folder that is not there (no Pictures yet): the home folder, not the
        // folder of the panel before it nor the one the program was started from.
        {env().home() + QStringLiteral("/Missing/Pictures"), QString(), QDir::homePath(),
         QStringLiteral("Supported files (*.jpg *.mov)")},
        {QString(), QString(), QDir::homePath(), QStringLiteral("Supported files (*.jpg *.mov)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        OpenPanel::Request request;
        request.allowedTypes = {QStringLiteral("jpg"), QStringLiteral("mov")};
        request.directory = c.directory;
        request.typesName = c.typesName;
        QString startedIn;
        QStringList filters;
        whenDialogShows([&](QFileDialog& dialog) {
            startedIn = dialog.directory().absolutePath();
            filters = dialog.nameFilters();
        });
        bool answered = false;
        DialogOpenPanel().runForFiles(request, [&](const QStringList&) { answered = true; });
        ASSERT_TRUE(answered);
        EXPECT_EQ(startedIn, QDir(c.startsIn).absolutePath());
        EXPECT_EQ(filters, QStringList{c.filter});
    }
}
