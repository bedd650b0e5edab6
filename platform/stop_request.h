#pragma once
// A user's request that a console program stop: Ctrl+C (and Ctrl+Break) at
// its console on both targets, and natively also SIGTERM, which is what
// service managers, `kill` and ask_to_quit send a program without a message
// queue.
//
// A program that wants to end cleanly on it calls watch_stop_requests() once
// at start and looks at stop_requested() in its loop; the request only sets a
// flag (from a signal handler natively, from the console's handler thread on
// win32), so the program ends on its own thread, closing what it opened.
// A second Ctrl+C while the first is still being handled ends the program at
// once, as without a watch, so that a program stuck in its clean-up can
// still be stopped.
namespace qor::platform {

// Installs the handlers. False when the platform refused them.
bool watch_stop_requests();

// True once a stop was requested.
bool stop_requested();

}  // namespace qor::platform
