/*
 * Keeps one optional key text in memory: a write replaces it and a read reports it, while reads
 * are counted and accepted writes listed for tests to check.
 */
#pragma once

#include <optional>

#include <QStringList>

#include "notes/QBNotesKeychain.h"

// A keychain in memory that records what was written and can refuse writes.
class FakeNotesKeychain : public QBNotesKeychain
{
public:
    std::optional<QString> value;
    bool refuseWrites = false;
    int reads = 0;
    QStringList writes;

    KeychainStore::Result read() override
    {
        ++reads;
        KeychainStore::Result result;
        if (value) {
            result.status = KeychainStore::Status::Found;
            result.value = *value;
        }
        return result;
    }
    bool write(const QString& keyText, QString* error) override
    {
        // A refused write changes neither value nor writes; error may be null.
        if (refuseWrites) {
            if (error)
                *error = KeychainStore::unavailableMessage();
            return false;
        }
        writes << keyText;
        value = keyText;
        return true;
    }
};
