#pragma once

// The priority of the calling thread. Long computations the user does not watch
// closely (the on-device model) run below the interface, so that windows stay
// responsive while every processor is busy.
namespace ThreadPriority {

// Lowers the calling thread to the utility level (a nice value of 10); a thread
// already lower stays where it is. Threads cannot raise themselves again.
void setCurrentThreadUtility();

} // namespace ThreadPriority
