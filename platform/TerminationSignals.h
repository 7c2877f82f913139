#pragma once

// Turns the signals that end a desktop program (SIGTERM from the session or
// `kill`, SIGINT from a terminal, SIGHUP) into an ordinary quit of the event
// loop, so that the work done at quit still runs.
namespace TerminationSignals {

// Installs the handlers once; needs the application object.
void quitOnTermination();

} // namespace TerminationSignals
