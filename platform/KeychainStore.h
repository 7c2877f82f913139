#pragma once

#include <functional>

#include <QString>

// Generic passwords by service and account, kept by the desktop's Secret Service.
// There is no fallback: when no Secret Service answers, nothing is stored and the
// caller is told why.
class KeychainStore
{
public:
    enum class Status { Found, NotFound, Failed };

    struct Result
    {
        Status status = Status::NotFound;
        QString value;  // the secret, when found
        QString error;  // why it failed, when failed; never holds the secret

        bool found() const { return status == Status::Found; }
        bool failed() const { return status == Status::Failed; }
    };

    // A missing item is NotFound, not a failure.
    static Result read(const QString& service, const QString& account);
    // Empty error when stored.
    static bool write(const QString& service, const QString& account, const QString& secret,
                      QString* error = nullptr);
    // Removing a missing item succeeds.
    static bool remove(const QString& service, const QString& account, QString* error = nullptr);

    // Told after an item was written or removed, on the writer's thread. An empty
    // service and account stand for every item (the scope of the items changed).
    using ChangeObserver = std::function<void(const QString& service, const QString& account)>;
    static int addChangeObserver(ChangeObserver observer);
    static void removeChangeObserver(int id);

    // Keeps the items of one test apart from those of tests running beside it;
    // an empty scope returns to the program's own items.
    static void setScopeForTesting(const QString& scope);

    // The sentence shown when secure storage cannot be reached.
    static QString unavailableMessage();
};
