#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "shell/seams/KRMainWindow.h"

class QLabel;

// A plain window that says which account is signed in, used until the real
// main window is installed. Like the real one it posts
// "InitialHybridLoadDidComplete" once, the first time it is shown, and records
// the overlays it was asked to open.
class KRMainWindowStandIn : public KRMainWindow
{
public:
    KRMainWindowStandIn();
    ~KRMainWindowStandIn() override;

    static Factory factory();

    QWidget* window() override;
    void showWindow() override;
    void closeWindow() override;
    bool isWindowVisible() const override;
    void showConversationWithPostID(const QString& postID) override;
    void showProfileWithUsername(const QString& username) override;
    void usernameOfPostID(const QString& postID, std::function<void(const QString&)> completion) override;

    QString shownText() const;
    const QStringList& requests() const { return m_requests; }

private:
    void refresh();

    QPointer<QWidget> m_window;
    QLabel* m_label = nullptr;
    bool m_postedInitialLoad = false;
    QStringList m_requests;
};
