#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include "shell/records/KRUpload.h"

// Where each fetched upload is kept inside an export folder, and the record of
// it by address. An address shaped "/uploads/<year>/<name>" keeps that year and
// name, so that readers find the file by the address's last two components;
// other addresses go under the year of the upload's date. A name already taken
// by another address gets a unique one ("photo-2.jpg").
class KRExportUploadStore
{
public:
    // The key of an address: its host in lower case and its decoded path.
    static QString keyForURL(const QUrl& url);

    // The relative path ("uploads/2024/photo.jpg") reserved for `upload`, or
    // empty when it cannot be fetched: not http or https, or no file name.
    QString reservePath(const KRUpload& upload, const QTimeZone& zone);
    // The fetch of `url` into `path` ended; a failed first fetch frees the name.
    void finish(const QString& url, const QString& path, bool succeeded);

    // The relative path of the fetched copy of the address; empty when none.
    QString storedPath(const QUrl& url) const;
    // Every fetched address's key -> its relative path.
    const QHash<QString, QString>& storedPaths() const { return m_stored; }
    // The percent-decoded paths ("/uploads/2024/photo.jpg") of the fetched addresses.
    const QSet<QString>& downloadedURLPaths() const { return m_downloadedURLPaths; }

private:
    QHash<QString, QString> m_stored;   // key -> relative path
    QHash<QString, QString> m_reserved; // relative path -> key
    QSet<QString> m_downloadedURLPaths;
};
