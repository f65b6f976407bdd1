#pragma once
// The page view's pieces that the task board draws with, and the board itself. Main thread, inside
// the frame, on the current Ui.
#include "runtime/text.h"

#include <string_view>
#include <vector>

namespace studio {

// One task row across the available width: the tick box and the text wrapped beside it, dim and
// struck through when done, registered for scripts under the text. True when clicked this frame.
bool task_row_draw(std::string_view text, bool done);
// The row of a trimmed task line as the page shows it: the task text, then the assignee after the
// users glyph. True when clicked.
bool page_task_row_draw(std::string_view trimmed);

// Draws the board whose ":: board" line is at index b of the page at path; answers the index of its
// ":: end" line, or the number of lines.
std::size_t page_board_draw(const std::vector<tarq::Text>& lines, std::size_t b, std::string_view path);
// The "who" row under an open board task: the users glyph and a drop-down of "Nobody", the members and
// a departed assignee; a new choice rewrites the line and saves the page.
void task_assign_draw(std::string_view path, std::size_t j, std::string_view trimmed, std::string_view members);

} // namespace studio
