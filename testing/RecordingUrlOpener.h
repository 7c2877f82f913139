#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

#include "platform/Dispatch.h"
#include "platform/UrlOpener.h"

// Records what would have gone to the browser or the file manager.
class RecordingUrlOpener : public UrlOpener
{
public:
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

protected:
    void open(const QUrl& url, Completion done) override
    {
        m_opened.append(url);
        // The desktop answers later, as the real one does.
        Dispatch::main([done = std::move(done), opened = !m_failing] { done(opened); });
    }

private:
    QList<QUrl> m_opened;
    QStringList m_revealed;
    QString m_browserName;
    bool m_failing = false;
};
