// Application links come from pages, the command line and other programs.

#include "fuzz/FuzzSupport.h"
#include "shell/app/KRUrlRouter.h"
#include "shell/seams/KRUrlTargetStandIn.h"

// Each input is one link: it is first taken apart by parse and queryArgument, then routed once for
// each source, whether or not parse accepted it, with the target's list of calls showing what the
// link set off.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString url = FuzzSupport::text(data, size);
    if (const auto parts = KRUrlRouter::parse(url)) {
        // The path ends where the query or the fragment starts.
        if (parts->host.contains(QLatin1Char('?')) || parts->host.contains(QLatin1Char('#')))
            FuzzSupport::fail("a host holding ? or #");
        (void)KRUrlRouter::pathID(parts->path);
    }
    (void)KRUrlRouter::queryArgument(url, QStringLiteral("text"));
    for (const KRUrlSource source : {KRUrlSource::System, KRUrlSource::Program}) {
        // A new target for each source keeps the calls of the System run, which may sign in, out
        // of the check on the Program run.
        KRUrlTargetStandIn target;
        KRUrlRouter::route(url, source, target);
        if (source == KRUrlSource::Program) {
            for (const QString& call : target.calls()) {
                if (call.startsWith(QLatin1String("signin")) || call.startsWith(QLatin1String("micropub")))
                    FuzzSupport::fail("a link from a page signed in");
            }
        }
    }
    return 0;
}
