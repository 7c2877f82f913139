#pragma once

#include <functional>
#include <optional>

#include <QString>

// A copy of the notes key in the user's own cloud storage, through which another
// of the user's machines finds it. This desktop has no such storage: this form
// finds nothing and saves nothing, so a missing key is asked of the user. A
// store that has one overrides both operations.
class QBNotesCloudStore
{
public:
    using FetchCompletion = std::function<void(const std::optional<QString>& keyText)>;

    virtual ~QBNotesCloudStore() = default;

    // Looks for a stored key text; the completion may run on any thread.
    virtual void fetchKey(FetchCompletion completion);
    // Adds a copy of the key text ("qkey" and the digits); failures are only logged.
    virtual void saveKey(const QString& keyText);
};
