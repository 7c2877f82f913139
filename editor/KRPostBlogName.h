#pragma once

#include <QObject>
#include <QPointer>

class QWidget;
class KRHostnameField;
class KRPostDestination;

// The blog's name in an editor's bar: the name of the blog the post goes to
// (KRPostDestination::blogName), hidden for a reply. While no destination is
// bound, a click opens the menu of the account's blogs, and a chevron says so
// when there is more than one; the post's text has the focus again after it.
class KRPostBlogName : public QObject
{
    Q_OBJECT

public:
    // `text` takes the focus back after the menu; the menu belongs to `owner`.
    KRPostBlogName(KRHostnameField* field, KRPostDestination& destination, QWidget* text, QWidget* owner,
                   QObject* parent = nullptr);

    // Shows the name again (a reply shows none) and what a click does.
    void setUp(bool isReply);
    // The chevron shows only while a choice is possible.
    void updateChevron();
    // The menu of the account's blogs; nothing when an external blog is
    // preferred or the destination is bound.
    void showBlogsMenu();

private:
    KRHostnameField* m_field;
    KRPostDestination& m_destination;
    QPointer<QWidget> m_text;
    QWidget* m_owner;
};
