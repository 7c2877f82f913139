#pragma once

#include <optional>

#include <QHash>
#include <QString>
#include <QVariant>

// The affine group-wise quantisation a model's configuration names under
// "quantization": a group size and a bit width for every quantised module, with
// optional per-module entries that override them ({"group_size", "bits"}) or
// leave that module unquantised (false). A module is quantised when its weight
// file holds its scales.
class Quantization
{
public:
    struct Setting
    {
        int bits = 4;
        int groupSize = 64;
    };

    // Reads the value of "quantization" (absent or null: no quantisation).
    static std::optional<Quantization> read(const QVariant& value, QString* error);

    bool isEnabled() const { return m_enabled; }
    // The setting of a module path ("model.layers.0.mlp.up_proj"); nothing when
    // the model is not quantised or that module is left in floats.
    std::optional<Setting> forModule(const QString& path) const;

private:
    bool m_enabled = false;
    Setting m_base;
    QHash<QString, std::optional<Setting>> m_modules;
};
