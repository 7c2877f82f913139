/*
 * Declares the delegate-facing wrapper around the timeline controller, which it owns and to which
 * it forwards the window, navigation and note commands.
 */
#pragma once

#include <memory>

#include "shell/seams/KRMainWindow.h"
#include "timeline/KRSectionPanes.h"

class KRTimelineController;

// The main window as the application delegate sees it.
class KRTimelineMainWindow : public KRMainWindow
{
public:
    explicit KRTimelineMainWindow(KRSectionPanes panes = {});
    ~KRTimelineMainWindow() override;

    // Main windows whose sections show `panes`.
    static Factory factory(KRSectionPanes panes = {});

    // A borrowed pointer, like the one from window(): it is valid only as long as this object, and
    // the caller must not delete it.
    KRTimelineController* controller() const { return m_controller.get(); }

    QWidget* window() override;
    void showWindow() override;
    void closeWindow() override;
    bool isWindowVisible() const override;
    void showConversationWithPostID(const QString& postID) override;
    void showProfileWithUsername(const QString& username) override;
    void usernameOfPostID(const QString& postID, std::function<void(const QString&)> completion) override;
    QObject* sectionController() override;
    QObject* commandResponder() override;
    void newCategory(QObject* sender) override;
    void showNotesAndStartNewNote() override;
    void showNotesAndRecordAudioNote() override;
    void showFavorites() override;
    bool isSelectedFavorites() const override;

private:
    // Sole owner of the window widget. Giving that widget a Qt parent as well would lead to a
    // second delete.
    std::unique_ptr<KRTimelineController> m_controller;
};
