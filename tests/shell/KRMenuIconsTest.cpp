/*
 * Builds a menu bar and a context menu, then checks which items show their image. showsImage
 * answers for one action in one menu, and apply carries that answer over to the actions of a whole
 * menu.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QPixmap>

#include "shell/app/KRMenuIcons.h"

TEST(KRMenuIconsTest, MenuBarAndContextItemsLoseTheirImagesUnlessMarked)
{
    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::red);
    const QIcon icon(pixmap);

    QMenuBar bar;
    QMenu* file = bar.addMenu(QStringLiteral("File"));
    QAction* open = file->addAction(icon, QStringLiteral("Open"));
    QAction* untitled = file->addAction(icon, QString());
    QAction* marked = file->addAction(icon, QStringLiteral("Marked"));
    KRMenuIcons::setShouldShowImage(marked, true);
    QMenu* recent = file->addMenu(QStringLiteral("Recent"));
    QAction* nested = recent->addAction(icon, QStringLiteral("Nested"));

    QMenu context;
    QAction* copy = context.addAction(icon, QStringLiteral("Copy"));
    QMenu* more = context.addMenu(QStringLiteral("More"));
    QAction* deep = more->addAction(icon, QStringLiteral("Deep"));

    // The answer depends on the menu as well as the action: "Open" loses its image in the bar's
    // menu but keeps it with no menu given. A submenu of the bar keeps images, while a submenu of
    // the context menu does not.
    const struct
    {
        QAction* action;
        QMenu* menu;
        bool shows;
    } cases[] = {
        {open, file, false},     {untitled, file, true}, {marked, file, true},  {nested, recent, true},
        {copy, &context, false}, {deep, more, false},    {open, nullptr, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRMenuIcons::showsImage(c.action, c.menu), c.shows) << c.action->text().toStdString();

    KRMenuIcons::apply(file);
    EXPECT_FALSE(open->isIconVisibleInMenu());
    // Guards against apply simply hiding every image.
    EXPECT_TRUE(marked->isIconVisibleInMenu());
}
