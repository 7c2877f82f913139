// The program's entry: the application object and its delegate.

#include "shell/KRAppDelegate.h"
#include "shell/KRMacApplication.h"
#include "shell/KRMainWindowStandIn.h"

int main(int argc, char** argv)
{
    KRMacApplication app(argc, argv);
    KRAppServices services;
    services.makeMainWindow = KRMainWindowStandIn::factory();
    KRAppDelegate delegate(std::move(services));
    return app.run(delegate);
}
