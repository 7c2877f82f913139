/*
 * Looks up a key in a variant map and checks the value's stored type before converting it, so that
 * a wrong kind is reported rather than coerced. The typed readers share one pattern: fetch the
 * value, return the default if it is missing or an error is already recorded, then check and
 * convert. Callers can therefore read a whole object in a row and test failed() once at the end.
 */
#include "ai/runtime/ConfigReader.h"

#include <cmath>

std::optional<QVariant> ConfigReader::valueOf(const QString& key) const
{
    const auto it = m_map.constFind(key);
    // An explicit null counts as absent, so it yields the default and not an error.
    if (it == m_map.constEnd() || it->typeId() == QMetaType::Nullptr)
        return std::nullopt;
    return *it;
}

bool ConfigReader::isPresent(const QString& key) const
{
    return valueOf(key).has_value();
}

void ConfigReader::fail(const QString& key, const QString& what)
{
    // Later faults are often consequences of the first, so they do not overwrite it. A message
    // reads like: "size" in config.json must be text.
    if (m_error.isEmpty())
        m_error = QStringLiteral("\"%1\" in %2 %3").arg(key, m_context, what);
}

int64_t ConfigReader::integer(const QString& key, int64_t fallback, int64_t minimum, int64_t maximum)
{
    const std::optional<QVariant> value = valueOf(key);
    if (!value || failed())
        return fallback;
    int64_t number = 0;
    bool whole = false;
    // Text, booleans and other types leave `whole` false and end in the error below.
    if (value->typeId() == QMetaType::LongLong) {
        number = value->toLongLong();
        whole = true;
    } else if (value->typeId() == QMetaType::Double) {
        // Some writers give whole numbers as 2048.0.
        const double real = value->toDouble();
        // The limit lies just under 2^53 (about 9.007e15), up to which a double holds each whole
        // number exactly, and keeps the cast in range. 2048.0 passes; 2048.5, infinity and NaN do
        // not.
        whole = std::isfinite(real) && real == std::floor(real) && std::fabs(real) < 9.0e15;
        number = whole ? int64_t(real) : 0;
    }
    // Both bounds are inclusive. The fallback itself is not checked against them.
    if (!whole || number < minimum || number > maximum) {
        fail(key, QStringLiteral("must be a whole number from %1 to %2").arg(minimum).arg(maximum));
        return fallback;
    }
    return number;
}

double ConfigReader::positive(const QString& key, double fallback)
{
    // The fallback also comes back for a faulty value, but then the error is set; the result alone
    // does not tell the two apart.
    return optionalPositive(key).value_or(fallback);
}

std::optional<double> ConfigReader::optionalPositive(const QString& key)
{
    const std::optional<QVariant> value = valueOf(key);
    if (!value || failed())
        return std::nullopt;
    const bool numeric = value->typeId() == QMetaType::LongLong || value->typeId() == QMetaType::Double;
    const double number = value->toDouble();
    if (!numeric || !std::isfinite(number) || number <= 0) {
        fail(key, QStringLiteral("must be a finite number above zero"));
        return std::nullopt;
    }
    return number;
}

bool ConfigReader::flag(const QString& key, bool fallback)
{
    const std::optional<QVariant> value = valueOf(key);
    if (!value || failed())
        return fallback;
    // Only a real boolean is taken; toBool() would turn numbers and text into flags too.
    if (value->typeId() != QMetaType::Bool) {
        fail(key, QStringLiteral("must be true or false"));
        return fallback;
    }
    return value->toBool();
}

QString ConfigReader::text(const QString& key, const QString& fallback)
{
    const std::optional<QVariant> value = valueOf(key);
    if (!value || failed())
        return fallback;
    if (value->typeId() != QMetaType::QString) {
        fail(key, QStringLiteral("must be text"));
        return fallback;
    }
    return value->toString();
}

QVariantMap ConfigReader::object(const QString& key)
{
    const std::optional<QVariant> value = valueOf(key);
    // An empty map can mean absent, faulty or really empty; failed() and isPresent() tell these
    // apart.
    if (!value || failed())
        return {};
    if (value->typeId() != QMetaType::QVariantMap) {
        fail(key, QStringLiteral("must be an object"));
        return {};
    }
    return value->toMap();
}
