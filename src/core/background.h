// Work that must never hold back a key: the calling thread made to yield to the loop's when
// both want a core. Each system has a file behind it (x11/background_posix.cpp,
// windows/background_win32.cpp); the map's worker calls it first.
#pragma once

// Lowers the calling thread's priority; nothing when the system refuses.
void run_in_background();
