#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

// Keeps answers in the order their requests came although the requests run on
// several threads: each request takes a number when it comes, and waits for
// its turn before it answers; a number is done once its request answered or
// gave up its turn.
class AnswerOrder
{
public:
    uint64_t take();
    // Blocks until every number taken before `number` is done.
    void waitForTurn(uint64_t number);
    void done(uint64_t number);

    // Waits for its turn when made and marks it done when destroyed.
    class Turn
    {
    public:
        Turn(AnswerOrder& order, uint64_t number);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        AnswerOrder& m_order;
        uint64_t m_number;
    };

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_next = 0;
    // Every number below this one is done.
    uint64_t m_firstNotDone = 0;
    // Done numbers above m_firstNotDone.
    std::set<uint64_t> m_doneEarly;
};
