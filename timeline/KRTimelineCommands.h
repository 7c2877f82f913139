#pragma once

#include <QObject>

#include "shell/seams/KRMenuItemState.h"
#include "timeline/KRMenuValidation.h"

class KRTimelineController;

// The main window's part of the command chain: the commands its menu items
// and toolbar send (each takes the sender and ignores it), and their validation.
class KRTimelineCommands : public QObject, public KRMenuValidator
{
    Q_OBJECT

public:
    explicit KRTimelineCommands(KRTimelineController& controller);

    void validateMenuItem(KRMenuItemState& item) const override;
    KRMenuValidation::Inputs validationInputs() const;

    Q_INVOKABLE void showTimeline(QObject* sender);
    Q_INVOKABLE void showMentions(QObject* sender);
    Q_INVOKABLE void showFavorites(QObject* sender);
    Q_INVOKABLE void showDiscover(QObject* sender);
    Q_INVOKABLE void showPosts(QObject* sender);
    Q_INVOKABLE void showPages(QObject* sender);
    Q_INVOKABLE void showUploads(QObject* sender);
    Q_INVOKABLE void showCategories(QObject* sender);
    Q_INVOKABLE void showReplies(QObject* sender);
    Q_INVOKABLE void showBookshelves(QObject* sender);
    Q_INVOKABLE void showMovies(QObject* sender);
    Q_INVOKABLE void showNotes(QObject* sender);
    Q_INVOKABLE void refreshTimeline(QObject* sender);
    // The shown pane's showSearch, else its focusSearch.
    Q_INVOKABLE void performFindPanelAction(QObject* sender);
    // Forwarded to the Categories pane while it is shown.
    Q_INVOKABLE void newCategory(QObject* sender);
    Q_INVOKABLE void reply(QObject* sender);
    Q_INVOKABLE void goToProfile(QObject* sender);
    Q_INVOKABLE void goToUser(QObject* sender);
    Q_INVOKABLE void toggleBookmarkSummaries(QObject* sender);
    Q_INVOKABLE void recordAudioNote(QObject* sender);

private:
    KRTimelineController& m_controller;
};
