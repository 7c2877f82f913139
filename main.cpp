// The program's entry: the application object and its first window.

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "shell/KRSettings.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillby"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLBY_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("app.quillby.Quillby"));

    KRSettings::migrateSettings();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Quillby"));
    auto* layout = new QVBoxLayout(&window);
    const auto account = KRSettings::defaultAccount();
    auto* label = new QLabel(account ? QStringLiteral("Signed in as @%1").arg(account->username())
                                     : QStringLiteral("Not signed in"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    window.resize(420, 160);
    window.show();
    return app.exec();
}
