#pragma once

#include <functional>

#include <QPointer>

// Where work runs: the main thread owns every widget, model, timer and
// notification; everything slow runs on the shared background pool.
namespace Dispatch {

// Queues `fn` to run on the main thread (later, even when called from it).
void main(std::function<void()> fn);
// The same, but `fn` runs only if `receiver` still lives by then, so it may use
// the receiver freely. Take the QPointer on the main thread, where the receiver
// lives and dies (for instance when a request starts); copies of it may travel to
// any thread.
template <typename T>
void main(QPointer<T> receiver, std::function<void()> fn)
{
    main([receiver = std::move(receiver), fn = std::move(fn)] {
        if (receiver)
            fn();
    });
}

// Runs `fn` on a thread of the background pool.
void background(std::function<void()> fn);
// Runs `fn` on a thread of the utility pool, below the interface's priority:
// long computations the user does not watch closely.
void utility(std::function<void()> fn);
bool isMainThread();

} // namespace Dispatch
