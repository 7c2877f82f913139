/*
 * Turns the service's parsed answer into notebooks and settles which of them is current.
 */
#include "notes/QBNotebook.h"

#include <QVariantMap>

#include "notes/QBNote.h"
#include "shell/helpers/ColorExtensions.h"

std::optional<QList<QBNotebook>> QBNotebook::notebooksFromAnswer(const QVariant& parsed)
{
    if (parsed.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    QList<QBNotebook> notebooks;
    // An object without "items" gives an empty list, not nullopt. Entries that are no objects are
    // skipped, and missing colours are read as empty strings.
    for (const QVariant& value : parsed.toMap().value(QStringLiteral("items")).toList()) {
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap item = value.toMap();
        const QVariantMap colors =
            item.value(QStringLiteral("_quillby")).toMap().value(QStringLiteral("colors")).toMap();
        QBNotebook notebook;
        notebook.notebookID = QBNote::idFromValue(item.value(QStringLiteral("id")));
        notebook.name = item.value(QStringLiteral("title")).toString();
        notebook.lightColor = qb_colorFromString(colors.value(QStringLiteral("light")).toString());
        notebook.darkColor = qb_colorFromString(colors.value(QStringLiteral("dark")).toString());
        notebooks.append(notebook);
    }
    return notebooks;
}

void QBNotebook::chooseCurrentNotebook(const QList<QBNotebook>& notebooks, const QVariant& stored,
                                       std::optional<QBNotebook>* current)
{
    // With 2 current, 3 stored and 1, 2, 3 listed, 1 changes nothing, 2 renews the current
    // notebook's name and colours, and 3 then replaces it. Without a current notebook the first
    // listed is taken until the stored one turns up.
    for (const QBNotebook& notebook : notebooks) {
        if (!*current)
            *current = notebook;
        else if ((*current)->notebookID == notebook.notebookID)
            *current = notebook;
        if (stored.isValid() && notebook.notebookID && stored.toLongLong() == *notebook.notebookID)
            *current = notebook;
    }
}
