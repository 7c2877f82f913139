#pragma once

#include <QString>

#include "shell/seams/KRMenuItemState.h"

// The enabled state and titles of the menu items that the main window answers.
class KRMenuValidation
{
public:
    struct Inputs
    {
        int selectedTimeline = 0;
        // A hosted blog and no preference for an external one.
        bool isUsingQuillby = false;
        bool canCreateNewCategory = false;
        QString selectedPostID;
        // The current account's user name; empty without an account.
        QString defaultUsername;
        bool isShowingBookmarkSummaries = false;
    };

    KRMenuValidation() = delete;

    static void validate(KRMenuItemState& item, const Inputs& inputs);
    // Sections where Find reaches a search.
    static bool allowsFind(int kind);
};
