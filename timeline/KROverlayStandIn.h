#pragma once

#include <QList>
#include <QString>

// Stands in for the overlay pages (conversation, profile, topic) that slide over
// a section, until they are built: it records what the window was asked to show.
class KROverlayStandIn
{
public:
    enum class Kind { Conversation, Profile, Topic };
    struct Request
    {
        Kind kind;
        QString argument;
        bool operator==(const Request& other) const = default;
    };

    void show(Kind kind, const QString& argument) { m_requests.append({kind, argument}); }
    // Closes every overlay (there are none to close yet).
    void popAll() {}
    const QList<Request>& requests() const { return m_requests; }

private:
    QList<Request> m_requests;
};
