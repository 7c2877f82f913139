#pragma once

#include <atomic>

#include <QStringList>

#include "notes/QBNotesCloudStore.h"
#include "platform/Dispatch.h"

// A cloud store in memory: records a list of copies, answers the first, and
// answers on a thread of its own as a real store does.
class FakeNotesCloudStore : public QBNotesCloudStore
{
public:
    bool available = true;
    QStringList records;
    std::atomic<int> fetches{0};
    std::atomic<int> answers{0};

    void fetchKey(FetchCompletion completion) override
    {
        ++fetches;
        const std::optional<QString> answer =
            available && !records.isEmpty() ? std::optional<QString>(records.first()) : std::nullopt;
        Dispatch::background([this, completion, answer] {
            completion(answer);
            ++answers;
        });
    }
    void saveKey(const QString& keyText) override
    {
        if (available)
            records << keyText;
    }
};
