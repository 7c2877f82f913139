// Labels of the interface files show text from outside (book and shelf titles,
// the service's error texts, blog names) as written: a label left to guess its
// format reads such text as markup, with live links of any scheme.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QXmlStreamReader>

namespace {

const QString kInterfaceFolder = QStringLiteral(QUILLBY_SOURCE_DIR) + QStringLiteral("/resources/ui");

// Labels that hold no outside text: pictures, and the editor's counter, which
// marks its own numbers up.
const QSet<QString> kNotPlain = {
    QStringLiteral("AccountCell.ui:arrowImageView"),
    QStringLiteral("Bookmark.ui:warningIconView"),
    QStringLiteral("PhotoAlt.ui:imageView"),
    QStringLiteral("Post.ui:remainingField"),
};

struct Label
{
    QString name;
    bool hasStaticText = false;
    QString textFormat;
};

// Every QLabel of the file, with its own properties (not those of widgets inside it).
QList<Label> labelsOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    QList<Label> labels;
    QList<bool> widgetIsLabel;
    QString property;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            if (name == QLatin1String("widget")) {
                const bool label = xml.attributes().value(QLatin1String("class")) == QLatin1String("QLabel");
                widgetIsLabel.append(label);
                if (label)
                    labels.append(Label{xml.attributes().value(QLatin1String("name")).toString()});
            } else if (name == QLatin1String("property") && !widgetIsLabel.isEmpty() &&
                       widgetIsLabel.last()) {
                property = xml.attributes().value(QLatin1String("name")).toString();
            } else if (!property.isEmpty() && property == QLatin1String("text") &&
                       name == QLatin1String("string")) {
                labels.last().hasStaticText = !xml.readElementText().isEmpty();
                property.clear();
            } else if (property == QLatin1String("textFormat") && name == QLatin1String("enum")) {
                labels.last().textFormat = xml.readElementText();
                property.clear();
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("widget") && !widgetIsLabel.isEmpty())
                widgetIsLabel.removeLast();
            else if (xml.name() == QLatin1String("property"))
                property.clear();
        }
    }
    EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
    return labels;
}

} // namespace

TEST(InterfaceLabelsTest, LabelsFilledFromOutsideArePlainText)
{
    const QStringList files =
        QDir(kInterfaceFolder).entryList({QStringLiteral("*.ui")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    int checked = 0;
    for (const QString& file : files) {
        for (const Label& label : labelsOf(kInterfaceFolder + QLatin1Char('/') + file)) {
            const QString key = file + QLatin1Char(':') + label.name;
            // A label with its text in the file is ours; one that code fills may show anything.
            if (label.hasStaticText || kNotPlain.contains(key))
                continue;
            ++checked;
            EXPECT_EQ(label.textFormat, QStringLiteral("Qt::PlainText")) << key.toStdString();
        }
    }
    EXPECT_GT(checked, 20);
}
