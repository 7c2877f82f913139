/*
 * Hands out queued answers first in, first out, and calls the completion before run returns, so a
 * test must queue its answer before the code under test opens the panel.
 */
#pragma once

#include <QList>
#include <QStringList>

#include "platform/SavePanel.h"

// Answers save panels from a script (empty: cancelled) and records what they proposed.
class ScriptedSavePanel : public SavePanel
{
public:
    ScriptedSavePanel() : m_installed(this) {}

    void answerNext(const QString& path) { m_answers.append(path); }
    const QList<Request>& asked() const { return m_asked; }

    void run(const Request& request, Completion completion) override
    {
        // Recorded before the completion runs, so asked() already includes this request there.
        m_asked.append(request);
        const QString path = m_answers.isEmpty() ? QString() : m_answers.takeFirst();
        if (completion)
            completion(path);
    }

private:
    SavePanel::Scoped m_installed;
    QList<Request> m_asked;
    QStringList m_answers;
};
