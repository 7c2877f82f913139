/*
 * Turns the "quantization" value into a base setting and a table of per-module exceptions, which
 * forModule() consults before falling back to the base. An absent or null value gives an object
 * with quantisation off, whereas an empty result from read() means an error.
 */
#include "ai/runtime/Quantization.h"

#include <QVariantMap>

#include "ai/runtime/ConfigReader.h"

namespace {

// Keys left out take the fallback's values: over a base of 4 bits in groups of 64, {"bits": 8}
// gives 8 bits in groups of 64. Each later test runs only while nothing has failed, which keeps
// the first reason as the one reported.
bool readSetting(const QVariantMap& map, const QString& context, Quantization::Setting fallback,
                 Quantization::Setting* out, QString* error)
{
    ConfigReader reader(map, context);
    out->bits = int(reader.integer(QStringLiteral("bits"), fallback.bits, 1, 32));
    out->groupSize = int(reader.integer(QStringLiteral("group_size"), fallback.groupSize, 1, 1 << 16));
    const QString mode = reader.text(QStringLiteral("mode"), QStringLiteral("affine"));
    if (!reader.failed() && mode != QLatin1String("affine"))
        reader.fail(QStringLiteral("mode"), QStringLiteral("is \"%1\"; only \"affine\" is supported").arg(mode));
    if (!reader.failed() && out->bits != 4 && out->bits != 8)
        reader.fail(QStringLiteral("bits"), QStringLiteral("is %1; only 4 and 8 are supported").arg(out->bits));
    if (!reader.failed() && out->groupSize != 32 && out->groupSize != 64 && out->groupSize != 128)
        reader.fail(QStringLiteral("group_size"),
                    QStringLiteral("is %1; only 32, 64 and 128 are supported").arg(out->groupSize));
    if (reader.failed() && error)
        *error = reader.error();
    return !reader.failed();
}

} // namespace

std::optional<Quantization> Quantization::read(const QVariant& value, QString* error)
{
    Quantization quantization;
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr)
        return quantization;
    if (value.typeId() != QMetaType::QVariantMap) {
        if (error)
            *error = QStringLiteral("\"quantization\" in config.json must be an object");
        return std::nullopt;
    }
    const QVariantMap map = value.toMap();
    if (!readSetting(map, QStringLiteral("\"quantization\""), Setting(), &quantization.m_base, error))
        return std::nullopt;
    quantization.m_enabled = true;
    // The base setting's own keys sit in this same map; being neither false nor objects, they are
    // passed over, as is an entry of true.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it->typeId() == QMetaType::Bool && !it->toBool()) {
            quantization.m_modules.insert(it.key(), std::nullopt);
        } else if (it->typeId() == QMetaType::QVariantMap) {
            Setting setting;
            if (!readSetting(it->toMap(), QStringLiteral("\"quantization\" of \"%1\"").arg(it.key()),
                             quantization.m_base, &setting, error))
                return std::nullopt;
            quantization.m_modules.insert(it.key(), setting);
        }
    }
    return quantization;
}

std::optional<Quantization::Setting> Quantization::forModule(const QString& path) const
{
    if (!m_enabled)
        return std::nullopt;
    // An entry of false is found and holds nothing, which leaves the module in floats; a path with
    // no entry gets the base setting.
    const auto it = m_modules.constFind(path);
    if (it != m_modules.constEnd())
        return *it;
    return m_base;
}
