#include "testing/DemoData.h"

#include <QVariantMap>

#include "testing/LocalService.h"
#include "testing/routes/HybridPages.h"
#include "testing/routes/ServiceRoutes.h"

namespace DemoData {

const char* demoToken()
{
    return "demo-token";
}

void install(LocalService& service, LocalService* otherHost)
{
    service.state().addAccount(QString::fromLatin1(demoToken()),
                               QVariantMap{
                                   {QStringLiteral("username"), QStringLiteral("demo")},
                                   {QStringLiteral("full_name"), QStringLiteral("Demo Writer")},
                                   // The demo's blog and its files are served by the local service itself.
                                   {QStringLiteral("default_site"), QStringLiteral("127.0.0.1")},
                                   {QStringLiteral("email"), QStringLiteral("demo@quillby.example")},
                                   {QStringLiteral("has_site"), true},
                                   // Bookmarks show their Highlights and Links tabs.
                                   {QStringLiteral("is_premium"), true},
                                   {QStringLiteral("is_using_ai"), false},
                               });
    if (otherHost)
        ServiceRoutes::installThumbnailRoutes(*otherHost);
    ServiceRoutes::installSampleBooks(service.state(), QStringLiteral("demo"));
    ServiceRoutes::installSampleBookmarks(service.state(), QStringLiteral("demo"),
                                          otherHost ? otherHost->baseUrl() : QString());
    std::lock_guard guard(service.state().mutex);
    service.state().timelinePosts = HybridPages::samplePosts(QStringLiteral("demo"));
    service.state().following.insert(QStringLiteral("demo"), {QStringLiteral("ada"), QStringLiteral("lin")});
}

} // namespace DemoData
