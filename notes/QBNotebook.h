#pragma once

#include <optional>

#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>

// A notebook of the user's notes, with its background colour in the light and
// in the dark appearance.
class QBNotebook
{
public:
    std::optional<qint64> notebookID;
    QString name;
    QColor lightColor;
    QColor darkColor;

    // The notebooks of the service's answer; nothing when it is no JSON object.
    static std::optional<QList<QBNotebook>> notebooksFromAnswer(const QVariant& parsed);
    // The notebook that is current after `notebooks` arrived: the one whose id
    // the user chose last (`storedID`) when listed, else the one current before
    // (`current`, even when no longer listed), else the first.
    static void chooseCurrentNotebook(const QList<QBNotebook>& notebooks, const QVariant& storedID,
                                      std::optional<QBNotebook>* current);
};
