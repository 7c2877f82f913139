#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QVariantMap>

// A reading goal of one year, as "/books/goals" lists it.
struct QBGoal
{
    std::optional<qint64> goalID;
    std::optional<qint64> year;
    QString title;
    QString text;
    std::optional<qint64> goalValue;
    std::optional<qint64> goalProgress;

    // "id", "title", "content_text", and "_quillby"."goal_year", "goal_value", "goal_progress".
    static QBGoal fromItem(const QVariantMap& item);
    // The goals of the items, the latest year first.
    static QList<QBGoal> goalsFromItems(const QVariantList& items);
    // The part of progress ÷ value that the bar fills, from 0 to 1; 0 without a value.
    static double progressFraction(double progress, double value);
    // The number a goal field holds: its leading whole number, else 0.
    static qint64 valueFromText(const QString& text);
};
