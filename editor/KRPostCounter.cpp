#include "editor/KRPostCounter.h"

#include <QPointer>

#include "platform/Dispatch.h"

KRPostCounter::KRPostCounter(Handler handler, QObject* parent) : QObject(parent), m_handler(std::move(handler)) {}

void KRPostCounter::count(const QString& text)
{
    ++m_generation;
    if (text.size() < kBackgroundLength) {
        // Whatever a running count brings back is older than this.
        m_waiting.reset();
        m_handler(KRPostText::countForText(text));
        return;
    }
    if (m_running) {
        // One count at a time: the newest text waits, earlier waiting ones are skipped.
        m_waiting = text;
        return;
    }
    start(text);
}

void KRPostCounter::start(const QString& text)
{
    m_running = true;
    const quint64 generation = m_generation;
    QPointer<KRPostCounter> self(this);
    Dispatch::background([self, text, generation] {
        const KRPostText::Count count = KRPostText::countForText(text);
        Dispatch::main(self, [self, count, generation] { self->finished(count, generation); });
    });
}

void KRPostCounter::finished(const KRPostText::Count& count, quint64 generation)
{
    m_running = false;
    if (m_waiting) {
        const QString next = std::move(*m_waiting);
        m_waiting.reset();
        start(next);
        return;
    }
    if (generation == m_generation)
        m_handler(count);
}
