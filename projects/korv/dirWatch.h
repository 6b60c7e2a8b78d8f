#pragma once
// Reports file changes in the program directory (and below) to the log: "file added '%s'",
// "file removed '%s'", "file changed '%s'", names relative to app_dir. It only logs; reloads are
// driven by file times. The game opens it at start-up and polls it once per pass of its main loop.

// Opens app_dir for watching and starts the first read (nothing is watched when it cannot be opened).
void dir_watch_open();
// Logs what arrived since the last poll and starts the next read; never blocks.
void dir_watch_poll();
// Stops watching.
void dir_watch_close();
