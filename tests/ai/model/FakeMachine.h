#pragma once

#include "ai/model/MachineResources.h"

// A machine that can run the model, with as much memory and space as a test says.
class FakeMachine : public MachineResources
{
public:
    bool processor = true;
    quint64 memory = 32ull << 30;
    std::optional<quint64> storage = 100ull << 30;

    bool isProcessorSupported() const override { return processor; }
    quint64 memoryBytes() const override { return memory; }
    std::optional<quint64> availableStorageBytes(const QString&) const override { return storage; }
};

// Installs a FakeMachine for the scope.
struct ScopedFakeMachine
{
    FakeMachine machine;
    MachineResources::Scoped installed{&machine};
};
