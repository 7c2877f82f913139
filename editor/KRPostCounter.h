#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QString>

#include "editor/KRPostText.h"

// Counts the post for the counter under its text, as the text changes. A short
// text is counted at once; a long one is rendered on a background thread, so
// that typing never waits for it, and only the count of the latest text is
// handed back: texts that changed again meanwhile are skipped or dropped.
class KRPostCounter : public QObject
{
public:
    using Handler = std::function<void(const KRPostText::Count&)>;
    // From this length on a text is counted in the background.
    static constexpr qsizetype kBackgroundLength = 20'000;

    explicit KRPostCounter(Handler handler, QObject* parent = nullptr);

    // Counts `text` and hands its count to the handler, now or later.
    void count(const QString& text);
    // Whether a count is still to come.
    bool isCounting() const { return m_running; }

private:
    void start(const QString& text);
    void finished(const KRPostText::Count& count, quint64 generation);

    Handler m_handler;
    quint64 m_generation = 0;
    bool m_running = false;
    std::optional<QString> m_waiting;
};
