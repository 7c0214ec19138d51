#pragma once

// What stops the program from outside: SIGINT (Ctrl-C), SIGTERM and SIGHUP
// on the desktop; nothing in a browser, where the page ends the program.
//
// Only the frame loop can end a run cleanly (its statistics, the movie in
// the making), and only while it runs. Anywhere else (a box waiting for an
// answer, the loading step, the end of the run) nothing would read a
// request to stop, so a stop signal ends the process there and then, by
// that signal, and what it runs beside itself goes with it.

// From here on, stop signals end the process at once unless stop requests
// are taken; one that was ignored when the program started (nohup) stays
// ignored. Called first thing in main.
void end_on_stop_signals();

// While taken, the first stop signal only asks the run to end, which
// stop_asked then says. Another one while that request stands ends the
// process at once, so that a frame loop that has stopped turning cannot
// hold it up.
void take_stop_requests(bool taken);
bool stop_asked();
