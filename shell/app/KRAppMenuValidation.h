#pragma once

#include "shell/seams/KRMenuItemState.h"

// The enabled state and titles of the application's own commands.
class KRAppMenuValidation
{
public:
    struct Inputs
    {
        bool isUsingAI = false;
        // A hosted blog and no preference for an external one.
        bool isUsingQuillby = false;
        bool isPreviewVisible = false;
    };

    KRAppMenuValidation() = delete;

    static void validate(KRMenuItemState& item, const Inputs& inputs);
    // The inputs of the current account (the preview's visibility is the caller's).
    static Inputs currentInputs(bool isPreviewVisible);
};
