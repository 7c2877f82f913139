#pragma once

#include <optional>

#include <QByteArrayView>
#include <QString>
#include <QVariant>

// A JSON reader for files that come from outside: model configurations may be
// written as JSON5 (comments, trailing commas, NaN and Infinity, single quotes,
// bare keys, hexadecimal numbers), weight-file headers are strict JSON. Depth
// and size are bounded, UTF-8 is checked, and any fault gives an error with its
// line and column rather than a partial value.
//
// Values follow the program's convention: objects are QVariantMap, arrays
// QVariantList, strings QString, integers that fit in 64 bits qlonglong, other
// numbers double, and null a QVariant holding std::nullptr_t.
class Json5Reader
{
public:
    struct Options
    {
        bool json5 = true;
        int maxDepth = 64;
        qsizetype maxBytes = 16 * 1024 * 1024;
        // A key given twice in one object is an error (else the last one holds).
        bool rejectDuplicateKeys = false;
    };

    static std::optional<QVariant> parse(QByteArrayView text, const Options& options, QString* error);
    static std::optional<QVariant> parse(QByteArrayView text, QString* error) { return parse(text, Options(), error); }
};
