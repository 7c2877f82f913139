#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QVariant>
#include <QWidget>

class QObject;

// The fields of a post that tell whether an open editor already shows it.
struct KRPostIdentity
{
    QString url;
    bool isDraft = false;
    QString channel;
    // The service's id; invalid or null for a draft not saved yet.
    QVariant postID;
};

// What the application delegate needs of an open editor window.
class KRPostEditorWindow
{
public:
    virtual ~KRPostEditorWindow() = default;

    virtual QWidget* window() = 0;
    // The post the editor edits, as it stands now; nothing for a new entry.
    virtual std::optional<KRPostIdentity> editingPost() const = 0;
    virtual QString channel() const = 0;
    // The destination blog the editor posts to ("" for the account's default).
    virtual QString currentDestinationUID() const = 0;
    // The editor, first in the chain of the commands sent in its window.
    virtual QObject* commandResponder() { return nullptr; }
    // How the window learns whether it is the editor window in front.
    virtual void setFrontWindowTest(std::function<bool()> test) { Q_UNUSED(test); }
    // Asks the window to close, with the questions its close button asks, and
    // tells `done` whether it closed once the user has answered (false: Cancel,
    // a save that did not go through, or a send under way).
    virtual void closeAsking(std::function<void(bool closed)> done)
    {
        QWidget* shown = window();
        done(!shown || shown->close());
    }
};

// Makes editors. Each make* function gives a configured editor controller that
// the caller hands to windowForController() (ownership goes with it). Posts and
// photos travel as QVariant: the records belong to the editor's side.
class KRPostEditors
{
public:
    virtual ~KRPostEditors() = default;

    virtual QObject* makeEditor() = 0;
    virtual QObject* makeEditorWithPost(const QVariant& post) = 0;
    virtual QObject* makeEditorWithChannel(const QString& channel) = 0;
    virtual QObject* makeEditorWithText(const QString& text) = 0;
    virtual QObject* makeEditorWithPhoto(const QVariant& photo) = 0;
    virtual QObject* makeEditorWithReply(const QString& postID, const QString& username) = 0;
    virtual std::unique_ptr<KRPostEditorWindow> windowForController(QObject* postController) = 0;

    // An attachment already published at `url`, which the editor may not remove.
    virtual QVariant makePublishedPhoto(const QString& url, const QString& altText) = 0;
    // The identity of a post record handed over in a notification; nothing when
    // the value is not a post.
    virtual std::optional<KRPostIdentity> identityOfPost(const QVariant& post) const = 0;

    // Loads what every editor shares (fonts, icons, image readers) while the
    // program is idle, so that the first editor opens as fast as the others.
    // Opens nothing and asks the service nothing.
    virtual void prepareEditors() {}
};
