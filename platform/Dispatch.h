#pragma once

#include <functional>

// Where work runs: the main thread owns every widget, model, timer and
// notification; everything slow runs on the shared background pool.
namespace Dispatch {

// Queues `fn` to run on the main thread (later, even when called from it).
void main(std::function<void()> fn);
// Runs `fn` on a thread of the background pool.
void background(std::function<void()> fn);
bool isMainThread();

} // namespace Dispatch
