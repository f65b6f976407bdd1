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

} // namespace tarq
