#pragma once

// The programs run beside this one that a stop signal ending this process
// asks to stop too (with SIGINT, as Ctrl-C would), so that none of them
// goes on alone. A few at most; one more than there is room for is not
// asked.

void stop_along_with_this(int pid);
// Once its end is known: the id may be given to another process.
void no_longer_along(int pid);
