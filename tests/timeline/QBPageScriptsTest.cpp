/*
 * Checks that outside text enters the page scripts only as a quoted literal and that the style
 * sheet template takes its colours from a palette. The first test quotes each awkward value with
 * literal(), then passes the same value to the script builders and looks for it outside that
 * literal. The second fills a small template under a light and a dark palette, then looks at the
 * sheet from the resources.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QPalette>

#include "tests/support/QtPrinters.h"
#include "timeline/QBPageScripts.h"

TEST(QBPageScriptsTest, ValuesEnterScriptsOnlyAsStringLiterals)
{
    // Each value strains quoting in its own way: a quote or backslash can end the literal early, a
    // raw line break is not allowed inside one, and a closing script tag ends an inline script.
    // The null string must still give a pair of quotes.
    const QString values[] = {
        QStringLiteral("1002"),
        QStringLiteral("a\"b"),
        QStringLiteral("back\\slash"),
        QStringLiteral("line\nbreak\r"),
        QStringLiteral("');alert(1);//"),
        QStringLiteral("</script><script>x()</script>"),
        QString(QChar(0x2028)) + QChar(0x2029),
        QString(),
    };
    for (const QString& value : values) {
        const QString literal = QBPageScripts::literal(value);
        ASSERT_TRUE(literal.startsWith(QLatin1Char('"')) && literal.endsWith(QLatin1Char('"'))) << literal.toStdString();
        EXPECT_FALSE(literal.contains(QLatin1Char('\n')) || literal.contains(QChar(0x2028))) << literal.toStdString();
        // The literal reads back as the value itself.
        const QJsonDocument back = QJsonDocument::fromJson(QByteArray("[") + literal.toUtf8() + "]");
        EXPECT_EQ(back.array().at(0).toString(), value) << literal.toStdString();
        // Every script that takes the value holds it only inside that literal.
        for (const QString& script : {QBPageScripts::press(value, true), QBPageScripts::select(value, false),
                                      QBPageScripts::move(value, true), QBPageScripts::authorOfPost(value),
                                      QBPageScripts::tags(value, value), QBPageScripts::injectCSS(value)}) {
            // An empty value is skipped because every string contains it, so the check below could
            // not pass. With the literal removed, only the script's own text is left: for 1002, no
            // bare 1002 may remain.
            if (!value.isEmpty() && value != literal) {
                EXPECT_FALSE(QString(script).remove(literal).contains(value)) << script.toStdString();
            }
        }
    }
}

TEST(QBPageScriptsTest, StyleSheetTakesThePalettesColours)
{
    const QString css = QStringLiteral("a{[SELECTED_BACKGROUND]}b{[PRESSED_BACKGROUND]}c{[UNFOCUSED_BACKGROUND]}"
                                       "d{[UNFOCUSED_TEXT]}e{[SELECTED_BACKGROUND]}");
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Text, QColor(0x10, 0x20, 0x30));
    light.setColor(QPalette::Highlight, QColor(0x00, 0x64, 0xE1));
    const QString filled = QBPageScripts::fillStyleSheet(css, light);
    EXPECT_FALSE(filled.contains(QLatin1Char('[')));
    // Two hits, because rules a and e use the same placeholder: every occurrence has to be
    // replaced. The comparison is case-sensitive, so the colours must be in upper-case hex.
    EXPECT_EQ(filled.count(QStringLiteral("#0064E1")), 2);
    EXPECT_TRUE(filled.contains(QStringLiteral("d{#102030}")));

    // Only Window and WindowText differ from the light palette, so these two alone must bring out
    // the dark row colours.
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, Qt::white);
    const QString darkFilled = QBPageScripts::fillStyleSheet(css, dark);
    // The program's own row colours have a dark form.
    EXPECT_NE(darkFilled.section(QLatin1Char('}'), 1, 1), filled.section(QLatin1Char('}'), 1, 1));
    // Counting from 0 and cutting at each closing brace, part 1 is rule b and part 2 is rule c.
    EXPECT_NE(darkFilled.section(QLatin1Char('}'), 2, 2), filled.section(QLatin1Char('}'), 2, 2));

    // The style sheet of the resources has every placeholder the program fills.
    const QString resource = QBPageScripts::postsStyleSheet(light);
    EXPECT_TRUE(resource.contains(QStringLiteral("#0064E1")));
    EXPECT_FALSE(resource.contains(QLatin1Char('[')));
}
