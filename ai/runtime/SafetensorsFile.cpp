/*
 * Turns the bytes of one weight file into a list of named, typed views without copying any tensor
 * data. parse() first bounds the header length, then reads the header as strict JSON, then checks
 * each entry's type, shape and span against one another, and last compares the spans among
 * themselves. The first fault ends the work with a message and no tensors. The views point into
 * the caller's bytes, which must stay in place as long as the tensors are used.
 */
#include "ai/runtime/SafetensorsFile.h"

#include <algorithm>
#include <cstring>

#include <QVariantList>
#include <QVariantMap>

#include "ai/runtime/Json5Reader.h"
#include "ai/runtime/TensorShape.h"

namespace {

// A whole non-negative number of JSON, as 64 bits.
bool readCount(const QVariant& value, uint64_t* out)
{
    // Accepting only signed 64-bit integers keeps the value within int64_t, so the later cast of a
    // dimension back to that type cannot change it.
    if (value.typeId() != QMetaType::LongLong || value.toLongLong() < 0)
        return false;
    *out = uint64_t(value.toLongLong());
    return true;
}

} // namespace

namespace SafetensorsFile {

std::optional<std::vector<WeightTensor>> parse(std::span<const std::byte> file, QString* error)
{
    const auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return std::nullopt;
    };
    // Has to come first: the subtraction of 8 from the file size below would wrap round on a
    // shorter file.
    if (file.size() < 8)
        return fail(QStringLiteral("the file is %1 bytes long, too short for a header").arg(file.size()));
    uint64_t headerLength = 0;
    // The copy needs no alignment and takes the bytes in the machine's own order, which is the
    // file's order on a little-endian host.
    std::memcpy(&headerLength, file.data(), 8);
    if (headerLength > kMaxHeaderBytes)
        return fail(QStringLiteral("the header claims %1 bytes, more than the %2 accepted")
                        .arg(headerLength)
                        .arg(kMaxHeaderBytes));
    // Subtracting on the file's side avoids 8 + headerLength, which could overflow for a huge
    // claim. In a 100-byte file a header of 92 bytes still fits and one of 93 is refused.
    if (headerLength > file.size() - 8)
        return fail(QStringLiteral("the header claims %1 bytes, past the end of the %2-byte file")
                        .arg(headerLength)
                        .arg(file.size()));

    // Stricter than the reading of configuration files. A repeated key has to be an error, because
    // the map built from the header holds one value per name and would hide the other.
    Json5Reader::Options options;
    options.json5 = false;
    options.maxDepth = 8;
    options.maxBytes = qsizetype(kMaxHeaderBytes);
    options.rejectDuplicateKeys = true;
    QString jsonError;
    const std::optional<QVariant> header = Json5Reader::parse(
        QByteArrayView(reinterpret_cast<const char*>(file.data()) + 8, qsizetype(headerLength)), options,
        &jsonError);
    if (!header)
        return fail(QStringLiteral("the header is not valid JSON (%1)").arg(jsonError));
    if (header->typeId() != QMetaType::QVariantMap)
        return fail(QStringLiteral("the header is not a JSON object"));

    // The offsets in the header count from here, not from the start of the file.
    const std::span<const std::byte> data = file.subspan(8 + headerLength);
    const QVariantMap entries = header->toMap();
    std::vector<WeightTensor> tensors;
    tensors.reserve(size_t(entries.size()));
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const QString& name = it.key();
        if (name == QLatin1String("__metadata__")) {
            if (it->typeId() != QMetaType::QVariantMap)
                return fail(QStringLiteral("\"__metadata__\" is not an object"));
            const QVariantMap metadata = it->toMap();
            // The metadata is checked for form only and is not handed to the caller.
            for (const QVariant& value : metadata) {
                if (value.typeId() != QMetaType::QString)
                    return fail(QStringLiteral("\"__metadata__\" holds a value that is not text"));
            }
            continue;
        }
        const auto bad = [&](const QString& what) {
            return fail(QStringLiteral("tensor \"%1\": %2").arg(name, what));
        };
        if (it->typeId() != QMetaType::QVariantMap)
            return bad(QStringLiteral("its entry is not an object"));
        const QVariantMap entry = it->toMap();

        const QVariant dtype = entry.value(QStringLiteral("dtype"));
        if (dtype.typeId() != QMetaType::QString)
            return bad(QStringLiteral("no \"dtype\" text"));
        const std::optional<TensorType> type = TensorTypes::fromName(dtype.toString().toStdString());
        if (!type)
            return bad(QStringLiteral("unknown dtype \"%1\"").arg(dtype.toString()));

        const QVariant shapeValue = entry.value(QStringLiteral("shape"));
        if (shapeValue.typeId() != QMetaType::QVariantList)
            return bad(QStringLiteral("no \"shape\" list"));
        std::vector<int64_t> shape;
        // The byte count a type and shape need; one too large to count fails below.
        uint64_t byteCount = uint64_t(TensorTypes::size(*type));
        bool overflow = false;
        bool empty = false;
        for (const QVariant& dimensionValue : shapeValue.toList()) {
            uint64_t dimension = 0;
            if (!readCount(dimensionValue, &dimension))
                return bad(QStringLiteral("the shape holds something other than a whole number"));
            empty = empty || dimension == 0;
            // The product stands to the left of || so that it is computed on every pass, and the
            // flag stays set once raised, as a wrapped count can look valid again. F32 of shape
            // [2, 3] goes from 4 to 8 to 24 bytes; an empty shape keeps the 4 of a single element.
            overflow = __builtin_mul_overflow(byteCount, dimension, &byteCount) || overflow;
            shape.push_back(int64_t(dimension));
        }
        // A zero dimension means no bytes at all, even where the other dimensions multiplied past
        // 64 bits before or after it.
        if (empty) {
            byteCount = 0;
            overflow = false;
        }

        const QVariant offsetsValue = entry.value(QStringLiteral("data_offsets"));
        uint64_t begin = 0;
        uint64_t end = 0;
        const QVariantList offsets = offsetsValue.toList();
        if (offsetsValue.typeId() != QMetaType::QVariantList || offsets.size() != 2
            || !readCount(offsets[0], &begin) || !readCount(offsets[1], &end))
            return bad(QStringLiteral("\"data_offsets\" is not a pair of whole numbers"));
        // This test and the next keep begin ≤ end ≤ data.size(), which the unsigned subtraction
        // and the subspan below depend on.
        if (begin > end)
            return bad(QStringLiteral("its span %1–%2 ends before it begins").arg(begin).arg(end));
        if (end > data.size())
            return bad(QStringLiteral("its span %1–%2 runs past the end of the %3-byte data area")
                           .arg(begin)
                           .arg(end)
                           .arg(data.size()));
        // The span must fit exactly: 24 bytes of F32 for [2, 3] pass with offsets 0 and 24, while
        // 0 and 28 are refused.
        if (overflow || byteCount != end - begin)
            return bad(QStringLiteral("%1 of shape %2 needs %3 bytes, its span holds %4")
                           .arg(dtype.toString(), TensorShape::text(shape))
                           .arg(overflow ? QStringLiteral("more") : QString::number(byteCount))
                           .arg(end - begin));

        WeightTensor tensor;
        tensor.name = name.toStdString();
        tensor.type = *type;
        tensor.shape = std::move(shape);
        tensor.bytes = data.subspan(begin, end - begin);
        tensors.push_back(std::move(tensor));
    }

    // No two tensors may share a byte: one would be read as part of the other.
    std::vector<const WeightTensor*> byStart;
    // Empty tensors are left out, since they own no byte and may start inside another's span. The
    // pointers stay good because `tensors` no longer grows.
    for (const WeightTensor& tensor : tensors) {
        if (!tensor.bytes.empty())
            byStart.push_back(&tensor);
    }
    std::sort(byStart.begin(), byStart.end(),
              [](const WeightTensor* a, const WeightTensor* b) { return a->bytes.data() < b->bytes.data(); });
    // With the spans sorted by start, comparing neighbours is enough: a span that reaches a later
    // one also reaches the one right after it. Spans 0–24 and 24–48 only touch and pass, and gaps
    // are accepted.
    for (size_t i = 1; i < byStart.size(); ++i) {
        const WeightTensor* previous = byStart[i - 1];
        if (byStart[i]->bytes.data() < previous->bytes.data() + previous->bytes.size())
            return fail(QStringLiteral("tensors \"%1\" and \"%2\" overlap")
                            .arg(QString::fromStdString(previous->name), QString::fromStdString(byStart[i]->name)));
    }
    return tensors;
}

} // namespace SafetensorsFile
