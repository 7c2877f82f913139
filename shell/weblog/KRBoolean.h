#pragma once

#include <QMetaType>
#include <QString>

// A flag boxed so that the XML-RPC writer sends it as <boolean>: a plain bool in
// a QVariant is a number and goes out as <int>.
class KRBoolean
{
public:
    KRBoolean() = default;
    explicit KRBoolean(bool value) : m_value(value) {}

    bool boolValue() const { return m_value; }
    // "1" or "0"
    QString description() const;

    bool operator==(const KRBoolean& other) const { return m_value == other.m_value; }

private:
    bool m_value = false;
};

Q_DECLARE_METATYPE(KRBoolean)
