#pragma once

#include <memory>

#include "shell/seams/KRMainWindow.h"

class KRTimelineController;

// The main window as the application delegate sees it.
class KRTimelineMainWindow : public KRMainWindow
{
public:
    KRTimelineMainWindow();
    ~KRTimelineMainWindow() override;

    static Factory factory();

    KRTimelineController* controller() const { return m_controller.get(); }

    QWidget* window() override;
    void showWindow() override;
    void closeWindow() override;
    bool isWindowVisible() const override;
    void showConversationWithPostID(const QString& postID) override;
    void showProfileWithUsername(const QString& username) override;
    QString usernameOfPostID(const QString& postID) override;
    QObject* sectionController() override;
    QObject* commandResponder() override;
    void newCategory(QObject* sender) override;
    void showNotesAndStartNewNote() override;
    void showNotesAndRecordAudioNote() override;
    void showFavorites() override;
    bool isSelectedFavorites() const override;

private:
    std::unique_ptr<KRTimelineController> m_controller;
};
