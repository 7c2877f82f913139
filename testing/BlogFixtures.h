#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class LocalService;

// A blog for the local service's Micropub "source" queries, built item by item
// as the service answers them.
namespace BlogFixtures {

struct Post
{
    QString uid = {};
    QString title = {};
    QString content = {};
    QDateTime published = {};
    QString url = {};
    QStringList categories = {};
    bool draft = false;
};

// {"type": ["h-entry"], "properties": {...}}: every property a list, absent ones left out.
QVariantMap postItem(const Post& post);
// {"url", "published", "width", "height"}
QVariantMap uploadItem(const QString& url, const QDateTime& published, int width = 640, int height = 480);

void addPost(LocalService& service, const Post& post);
// Lists the upload on `service` and serves its bytes from `files` (the blog's host)
// under the path of `url`.
void addUpload(LocalService& service, LocalService& files, const QString& url, const QDateTime& published,
               const QByteArray& bytes);

// A small PNG of one colour, `seed` choosing the colour.
QByteArray samplePNG(int seed, int width = 64, int height = 48);

// The demo's blog: a few posts with photos, its files served by `service` itself.
void installDemoBlog(LocalService& service);

} // namespace BlogFixtures
