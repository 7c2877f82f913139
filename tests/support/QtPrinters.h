/*
 * GoogleTest finds these overloads through the argument's type, so they stand in the same
 * namespace as the Qt types.
 */
#pragma once

#include <ostream>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>

// Readable Qt values in test failure messages.
inline void PrintTo(const QString& value, std::ostream* os)
{
    *os << '"' << value.toStdString() << '"';
}

inline void PrintTo(const QByteArray& value, std::ostream* os)
{
    *os << '"' << value.toStdString() << '"';
}

inline void PrintTo(const QUrl& value, std::ostream* os)
{
    *os << value.toString().toStdString();
}

// The type name tells apart variants with equal text, such as int 1 and string "1".
inline void PrintTo(const QVariant& value, std::ostream* os)
{
    *os << "QVariant(" << value.typeName() << ", " << value.toString().toStdString() << ')';
}
