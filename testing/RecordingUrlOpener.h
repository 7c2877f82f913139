#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

#include "platform/UrlOpener.h"

// Records what would have gone to the browser or the file manager.
class RecordingUrlOpener : public UrlOpener
{
public:
    bool openUrl(const QUrl& url) override
    {
        m_opened.append(url);
        return !m_failing;
    }
    void revealFile(const QString& path) override { m_revealed.append(path); }
    QString defaultBrowserName() override { return m_browserName; }

    void setBrowserName(const QString& name) { m_browserName = name; }
    // Answers as a desktop without any browser would.
    void setFailing(bool failing) { m_failing = failing; }
    const QList<QUrl>& opened() const { return m_opened; }
    const QStringList& revealed() const { return m_revealed; }
    void clear()
    {
        m_opened.clear();
        m_revealed.clear();
    }

private:
    QList<QUrl> m_opened;
    QStringList m_revealed;
    QString m_browserName;
    bool m_failing = false;
};
