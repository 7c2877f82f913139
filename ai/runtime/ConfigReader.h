#pragma once

#include <cstdint>
#include <optional>

#include <QString>
#include <QVariantMap>

// Reads the keys of one object of a model configuration, with the value a key
// takes when it is absent (or null). A value of the wrong kind or outside its
// bounds is an error; the first one is kept, and later reads return defaults.
class ConfigReader
{
public:
    // `context` names the object in messages ("config.json", "text_config"…).
    ConfigReader(const QVariantMap& map, const QString& context) : m_map(map), m_context(context) {}

    int64_t integer(const QString& key, int64_t fallback, int64_t minimum, int64_t maximum);
    // A finite number above zero.
    double positive(const QString& key, double fallback);
    // A finite number above zero, or nothing when absent or null.
    std::optional<double> optionalPositive(const QString& key);
    bool flag(const QString& key, bool fallback);
    QString text(const QString& key, const QString& fallback);
    // The object at `key`: empty when absent or null, an error when of another kind.
    QVariantMap object(const QString& key);

    bool isPresent(const QString& key) const;
    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }
    // Records a fault found by the caller, in the same form.
    void fail(const QString& key, const QString& what);

private:
    std::optional<QVariant> valueOf(const QString& key) const;

    QVariantMap m_map;
    QString m_context;
    QString m_error;
};
