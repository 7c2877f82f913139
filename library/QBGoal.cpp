/*
 * Reads goals from decoded JSON and does the arithmetic for their progress bar and number field. A
 * missing or wrongly typed field becomes an empty optional or an empty text, and the goal is kept.
 */
#include "library/QBGoal.h"

#include <algorithm>

#include <QRegularExpression>

#include "platform/VariantKinds.h"

namespace {

std::optional<qint64> numberOf(const QVariant& value)
{
    // The Bool test keeps a JSON true from being read as 1.
    if (VariantKinds::isNumber(value) && value.typeId() != QMetaType::Bool)
        return value.toLongLong();
    return std::nullopt;
}

QString textOf(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

QBGoal QBGoal::fromItem(const QVariantMap& item)
{
    QBGoal goal;
    goal.goalID = numberOf(item.value(QStringLiteral("id")));
    goal.title = textOf(item.value(QStringLiteral("title")));
    goal.text = textOf(item.value(QStringLiteral("content_text")));
    const QVariantMap extra = item.value(QStringLiteral("_quillby")).toMap();
    goal.year = numberOf(extra.value(QStringLiteral("goal_year")));
    goal.goalValue = numberOf(extra.value(QStringLiteral("goal_value")));
    goal.goalProgress = numberOf(extra.value(QStringLiteral("goal_progress")));
    return goal;
}

QList<QBGoal> QBGoal::goalsFromItems(const QVariantList& items)
{
    QList<QBGoal> goals;
    for (const QVariant& item : items) {
        if (item.typeId() == QMetaType::QVariantMap)
            goals.append(fromItem(item.toMap()));
    }
    // A goal without a year counts as year 0 and sorts after 2024 and 2023. The stable sort keeps
    // goals of one year in the order received.
    std::stable_sort(goals.begin(), goals.end(),
                     [](const QBGoal& a, const QBGoal& b) { return a.year.value_or(0) > b.year.value_or(0); });
    return goals;
}

double QBGoal::progressFraction(double progress, double value)
{
    // A value of 0 or less is never divided by. Progress 15 of 12 is 1.25 and is cut to 1.
    const double fraction = value > 0 ? progress / value : 0;
    return std::clamp(fraction, 0.0, 1.0);
}

qint64 QBGoal::valueFromText(const QString& text)
{
    static const QRegularExpression leading(QStringLiteral("^\\s*([+-]?\\d+)"));
    const QRegularExpressionMatch match = leading.match(text);
    // " 12 books" gives 12 and "books 12" gives 0; a number too large for 64 bits also gives 0.
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}
