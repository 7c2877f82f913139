#pragma once

#include <optional>

#include <QSet>
#include <QString>

#include "platform/Replaceable.h"

class SystemMachineResources;

// What the machine offers the on-device model: a processor that runs its
// kernels, memory and free space. Tests install their own.
class MachineResources : public Replaceable<MachineResources, SystemMachineResources>
{
public:
    virtual ~MachineResources() = default;

    virtual bool isProcessorSupported() const = 0;
    // The memory the program may use, 0 when unknown.
    virtual quint64 memoryBytes() const = 0;
    // The space free for the user on the volume of `path` (or of its nearest
    // existing parent); none when it cannot be read.
    virtual std::optional<quint64> availableStorageBytes(const QString& path) const = 0;

    // The kernels need a 64-bit x86 processor with AVX2, FMA and F16C; `flags`
    // are the names the kernel lists for the processor ("avx2", "fma", "f16c").
    static bool isSupportedProcessor(const QString& architecture, const QSet<QString>& flags);
    // The memory the machine has, as the kernel describes it under `root` ("/"
    // normally): the online memory blocks, whose sum is the installed size,
    // else "MemTotal" (which leaves out what the kernel keeps), and never more
    // than the memory limit of the program's control group. 0 when unknown.
    static quint64 memoryBytesUnder(const QString& root);
};

class SystemMachineResources : public MachineResources
{
public:
    bool isProcessorSupported() const override;
    quint64 memoryBytes() const override;
    std::optional<quint64> availableStorageBytes(const QString& path) const override;
};
