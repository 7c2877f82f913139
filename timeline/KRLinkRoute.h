#pragma once

#include <QString>
#include <QUrl>

// Where a link clicked in a service page goes. The page itself never follows
// a clicked link: the service's own addresses open native views, photos open
// the photo window and the rest goes to the browser.
struct KRLinkRoute
{
    enum class Target {
        Topic,        // the topic overlay; `argument` is the topic
        Discover,     // the Discover section
        Conversation, // the conversation overlay; `argument` is the post id
        Profile,      // the profile overlay; `argument` is the user name
        Photo,        // the photo window
        Browser,      // the default browser (http, https and mailto only)
        QuillbyURL,   // the program's own command, handed to its URL router
        Drop,         // nothing: a scheme the program does not hand on
    };

    Target target = Target::Drop;
    QString argument;

    static KRLinkRoute forURL(const QUrl& url, const QString& serviceHost);
};
