/*
 * Checks that the symbol names used in the program lead to drawable icons. One test scans the
 * program's own sources for quoted names and looks each up in the table of SymbolIcons; the next
 * draws every entry of that table and counts its pixels. The others cover unknown names, the
 * choice of tint from palette and icon mode, and drawing at different pixel ratios. Drawing
 * results are judged by comparing pixels with the expected colour, through the coverage helper or
 * whole images.
 */
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>

#include "shell/helpers/ImageExtensions.h"
#include "shell/helpers/SymbolIcons.h"
#include "tests/support/QuillbyTest.h"
#include "tests/support/TestPalettes.h"

namespace {

// Pixels of `color` itself (fully covered by the shape), and pixels the shape covers at all.
struct Coverage
{
    // Pixels at a soft edge are only partly opaque, so they count as painted but not as exact.
    int exact = 0;
    int painted = 0;
};

Coverage coverage(const QPixmap& pixmap, const QColor& color)
{
    const QImage image = pixmap.toImage();
    return {TestPalettes::countPixels(image, {}, [&](QRgb pixel) { return pixel == color.rgba(); }),
            TestPalettes::countPixels(image, {}, [](QRgb pixel) { return qAlpha(pixel) > 0; })};
}

// Symbol names quoted in the program's sources: the literal first argument of every
// kr_imageWithSystemSymbolName call, and every name marked with kr_symbolName.
QMap<QString, QString> quotedSymbolNames()
{
    // Captures the text between the quotes, with or without a string wrapper or a u prefix: both
    // kr_symbolName("note") and kr_symbolName(QStringLiteral("note")) give "note". A name passed
    // in a variable is not found, which is why such names need the kr_symbolName mark where they
    // are written.
    static const QRegularExpression call(QStringLiteral(
        R"re(\b(?:kr_imageWithSystemSymbolName|kr_symbolName)\s*\(\s*(?:(?:QStringLiteral|QLatin1String|QString)\s*\(\s*)?u?"([^"]*)")re"));
    // The path is fixed when the test is built, so the source tree must still be there when it
    // runs.
    const QDir root(QStringLiteral(QUILLBY_SOURCE_DIR));
    QStringList files{root.filePath(QStringLiteral("main.cpp"))};
    // Only these folders and main.cpp are read. A new source folder has to be added here, or the
    // names it quotes go unchecked.
    for (const char* folder : {"platform", "shell", "timeline", "editor", "manage", "notes", "library", "transfer", "ai"}) {
        QDirIterator it(root.filePath(QString::fromLatin1(folder)), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
    }
    QMap<QString, QString> names; // name → the first file quoting it
    for (const QString& path : std::as_const(files)) {
        QFile file(path);
        // A file that cannot be read is skipped without failing. The known names checked by the
        // test below guard against a scan that finds nothing.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = call.globalMatch(text); it.hasNext();) {
            const QString name = it.next().captured(1);
            // Keeps the first file for each name, so a failure can say where the name is used.
            if (!names.contains(name))
                names.insert(name, root.relativeFilePath(path));
        }
    }
    return names;
}

} // namespace

TEST(SymbolIconsTest, EverySymbolNameTheSourcesQuoteHasAnIcon)
{
    const QMap<QString, QString> quoted = quotedSymbolNames();
    // The scan itself works: the sidebar's and the toolbar's names are among its finds.
    for (const char* known : {"bubble.left.and.bubble.right", "movieclapper", "note", "square.and.pencil"})
        EXPECT_TRUE(quoted.contains(QString::fromLatin1(known))) << known;

    const QStringList table = SymbolIcons::symbolNames();
    // The check goes one way only: a name in the table that no source quotes is not an error.
    for (auto it = quoted.cbegin(); it != quoted.cend(); ++it)
        EXPECT_TRUE(table.contains(it.key())) << it.key().toStdString() << " quoted in " << it.value().toStdString();
}

TEST(SymbolIconsTest, EveryIconOfTheTableDrawsItsShape)
{
    const QStringList names = SymbolIcons::symbolNames();
    ASSERT_FALSE(names.isEmpty());
    // The table must be in ascending order, so a new symbol has to be put in its sorted place.
    EXPECT_TRUE(std::is_sorted(names.cbegin(), names.cend()));
    for (const QString& name : names) {
        const QIcon icon = kr_imageWithSystemSymbolName(name, QStringLiteral("description"));
        // ASSERT ends the whole test at the first null icon, while the EXPECT lines let the loop
        // go on to the other names.
        ASSERT_FALSE(icon.isNull()) << name.toStdString();
        EXPECT_EQ(icon.name(), name);
        EXPECT_TRUE(QFile::exists(SymbolIcons::resourcePath(name))) << name.toStdString();
        // At a ratio of 1.0 the pixmap has 24 × 24 = 576 pixels, so the painted count must lie
        // strictly between 24 and 576.
        const QPixmap drawn = SymbolIcons::pixmap(name, QSize(24, 24), 1.0, Qt::black);
        const Coverage c = coverage(drawn, Qt::black);
        // A shape, not an empty or a filled square; strokes on whole pixels are solid.
        EXPECT_GT(c.painted, 24) << name.toStdString();
        EXPECT_LT(c.painted, 24 * 24) << name.toStdString();
        EXPECT_GT(c.exact, 0) << name.toStdString();
    }
}

TEST(SymbolIconsTest, NamesOutsideTheTableGiveNothing)
{
    // "Star" and "star " show that names are compared exactly, with case and spaces. An unknown
    // name gives a null icon, an empty path and a null pixmap, so callers can test for each of
    // them.
    for (const char* name : {"", "no.such.symbol", "document-new", "Star", "star "}) {
        EXPECT_TRUE(kr_imageWithSystemSymbolName(QString::fromLatin1(name), QString()).isNull()) << name;
        EXPECT_TRUE(SymbolIcons::resourcePath(QString::fromLatin1(name)).isEmpty()) << name;
        EXPECT_TRUE(SymbolIcons::pixmap(QString::fromLatin1(name), QSize(24, 24), 1.0, Qt::black).isNull()) << name;
    }
    // A size with no width gives a null pixmap as well.
    EXPECT_TRUE(SymbolIcons::pixmap(QStringLiteral("star"), QSize(0, 24), 1.0, Qt::black).isNull());
}

TEST(SymbolIconsTest, TintFollowsThePaletteAndTheMode)
{
    QPalette palette =
        TestPalettes::make(Qt::white, QColor(0x20, 0x20, 0x20), QColor(0x30, 0x60, 0xc0), QColor(0xfe, 0xfe, 0xfe));
    // Each colour group gets a grey of its own, so a tint taken from the wrong group shows up as a
    // wrong colour.
    palette.setColor(QPalette::Inactive, QPalette::WindowText, QColor(0x40, 0x40, 0x40));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x90, 0x90, 0x90));
    // The mode comes before the group: Disabled is asked for together with the Active group and
    // still gives the disabled grey. Selected gives the light colour meant for text on a
    // highlight.
    const struct
    {
        QIcon::Mode mode;
        QPalette::ColorGroup group;
        QColor expected;
    } cases[] = {
        {QIcon::Normal, QPalette::Active, QColor(0x20, 0x20, 0x20)},
        {QIcon::Active, QPalette::Active, QColor(0x20, 0x20, 0x20)},
        {QIcon::Normal, QPalette::Inactive, QColor(0x40, 0x40, 0x40)},
        {QIcon::Selected, QPalette::Active, QColor(0xfe, 0xfe, 0xfe)},
        {QIcon::Disabled, QPalette::Active, QColor(0x90, 0x90, 0x90)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SymbolIcons::tintColor(palette, c.mode, c.group), c.expected) << int(c.mode) << " " << int(c.group);

    // A palette whose disabled text looks like its text still dims disabled icons.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    // The colour itself stays 202020 and the dimming is done by transparency, with an alpha below
    // 200 out of 255.
    const QColor disabled = SymbolIcons::tintColor(palette, QIcon::Disabled);
    EXPECT_EQ(disabled.rgb(), QColor(0x20, 0x20, 0x20).rgb());
    EXPECT_LT(disabled.alpha(), 200);
}

TEST(SymbolIconsTest, IconsAreDrawnAtTheDevicesOwnPixelCount)
{
    const QColor text = TestPalettes::light().color(QPalette::WindowText);
    // The palette applies as long as this object lives. The icon is created under it but is asked
    // to draw again under another palette further down.
    const TestPalettes::Scope light(TestPalettes::light());
    const QIcon icon = SymbolIcons::icon(QStringLiteral("square.and.pencil"));

    for (const qreal ratio : {1.0, 2.0}) {
        const QPixmap fromIcon = icon.pixmap(QSize(24, 24), ratio);
        // The size is counted in device pixels: a 24 × 24 icon at a ratio of 2 must be 48 × 48.
        EXPECT_EQ(fromIcon.size(), QSize(24, 24) * ratio);
        EXPECT_EQ(fromIcon.devicePixelRatio(), ratio);

        // Painted into a 2x surface, the icon is drawn at 48 pixels, not 24 stretched.
        QImage surface(QSize(24, 24) * ratio, QImage::Format_ARGB32_Premultiplied);
        // The ratio must be set before the painter is created, so that the rectangle of 24 × 24
        // below covers the whole surface at either ratio.
        surface.setDevicePixelRatio(ratio);
        surface.fill(Qt::transparent);
        QPainter painter(&surface);
        icon.paint(&painter, QRect(0, 0, 24, 24));
        // Painting has to be finished before the surface is read for the comparison.
        painter.end();
        const QImage expected =
            SymbolIcons::pixmap(QStringLiteral("square.and.pencil"), QSize(24, 24), ratio, text).toImage();
        // The surface holds premultiplied colours, so both images are brought to one format before
        // they are compared pixel by pixel.
        EXPECT_EQ(surface.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32))
            << "ratio " << ratio;
        EXPECT_GT(coverage(fromIcon, text).exact, 0);
    }

    // A new palette gives the next drawing its colours.
    const TestPalettes::Scope dark(TestPalettes::dark());
    // The icon is the same object as before. It must show the dark palette's text colour and no
    // pixel of the light one, so a drawing kept from the earlier palette would fail here.
    const QColor darkText = TestPalettes::dark().color(QPalette::WindowText);
    EXPECT_GT(coverage(icon.pixmap(QSize(24, 24), 1.0), darkText).exact, 0);
    EXPECT_EQ(coverage(icon.pixmap(QSize(24, 24), 1.0), text).exact, 0);
    // Selected icons are drawn in the highlighted text colour of the palette now in force.
    const QColor selectedText = TestPalettes::dark().color(QPalette::HighlightedText);
    EXPECT_GT(coverage(icon.pixmap(QSize(24, 24), 1.0, QIcon::Selected), selectedText).exact, 0);
}
