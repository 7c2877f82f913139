#pragma once

#include <QList>
#include <QStringList>

#include "platform/OpenPanel.h"

// Answers open panels from a script (nothing: cancelled) and records what they
// asked. An answer is one path, or several for a panel that takes many files.
class ScriptedOpenPanel : public OpenPanel
{
public:
    ScriptedOpenPanel() : m_installed(this) {}

    void answerNext(const QString& path) { m_answers.append(path.isEmpty() ? QStringList() : QStringList{path}); }
    void answerNextWithFiles(const QStringList& paths) { m_answers.append(paths); }
    const QList<Request>& asked() const { return m_asked; }

    void run(const Request& request, Completion completion) override
    {
        const QStringList paths = next(request);
        if (completion)
            completion(paths.value(0));
    }
    void runForFiles(const Request& request, FilesCompletion completion) override
    {
        const QStringList paths = next(request);
        if (completion)
            completion(paths);
    }

private:
    QStringList next(const Request& request)
    {
        m_asked.append(request);
        return m_answers.isEmpty() ? QStringList() : m_answers.takeFirst();
    }

    OpenPanel::Scoped m_installed;
    QList<Request> m_asked;
    QList<QStringList> m_answers;
};
