#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

class LocalService;

// The pages that the local service renders for the program under "/hybrid/",
// keeping the markup the program relies on: each post a `div.post` with the id
// "post_<id>" and a `.post_username`, all inside a `.container`, under a `head`.
namespace HybridPages {

// The solid colour of every avatar square, so that a test can find posts in a
// picture of the window.
inline constexpr const char* kAvatarColor = "#3c7dd9";
inline constexpr int kAvatarSide = 40;

struct Style
{
    int fontSize = 15;
    bool darkMode = false;
};

// A page of posts; `base` is the service's address, for the posts' own links.
QByteArray render(const QString& title, const QList<QVariantMap>& posts, const QString& base, const Style& style);
// A page with a message and no posts.
QByteArray renderMessage(const QString& title, const QString& message, const Style& style);

// Three posts by other people whose text links to every kind of address the
// program tells apart; the second mentions `mentionedUsername`.
QList<QVariantMap> samplePosts(const QString& mentionedUsername);

} // namespace HybridPages
