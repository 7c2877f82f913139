#pragma once

#include <optional>

#include <QColor>
#include <QString>

// A notebook of the user's notes, with its background colour in the light and
// in the dark appearance.
class QBNotebook
{
public:
    std::optional<qint64> notebookID;
    QString name;
    QColor lightColor;
    QColor darkColor;
};
