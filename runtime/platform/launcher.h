#pragma once
// The URL launcher: hands an address (a web page, "mailto:", a file) to the desktop's opener,
// xdg-open, which picks the user's browser, mail program or file handler.
#include <string_view>

namespace tarq {

// Starts xdg-open with the URL as its one argument: no shell, standard streams on /dev/null, a
// session of its own (so the terminal Studio was started in doesn't reach the browser), reaped by a
// waiting thread. Whether the address then opens is not known. 0 when xdg-open started, else the
// error number; EINVAL, without starting anything, for an empty URL, one holding a NUL byte or one
// beginning with "-" (which xdg-open would read as an option). Any thread.
int open_url(std::string_view url);

// Starts an installed program as a double-click would: argv {program} with no shell and no PATH
// lookup (the program is a full path), in `folder`, otherwise started and reaped as open_url starts
// xdg-open. A console program (`console_wrapper`, a script that runs its arguments and waits for
// Enter, not empty) opens in `x-terminal-emulator -e WRAPPER PROGRAM` when that is on PATH, else
// plainly. 0 when it started, else the error number (EINVAL for a path that is not absolute or holds
// a NUL byte). Any thread.
int open_program(std::string_view program, std::string_view folder, std::string_view console_wrapper = {});

} // namespace tarq
