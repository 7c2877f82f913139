#pragma once

#include <QString>

// Whether the user asked to sign in during this run of the program: the
// welcome window's button and the Preferences' new-account row open the
// service's sign-in page through here. A sign-in link that arrives without
// such a request is confirmed by the user before anything is stored.
class KRSigninRequest
{
public:
    KRSigninRequest() = delete;

    // The service's sign-in page.
    static QString signinURL();
    // Notes the request and opens the sign-in page in the browser; when no
    // browser can be opened, an alert shows the address and offers to copy it.
    // Main thread only.
    static void openSigninPage();

    static bool wasRequested();
    // After a sign-in that used the request, and at launch.
    static void reset();
};
