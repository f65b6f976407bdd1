#pragma once
// Script steps and events written out as short texts, so tests compare readable lists.
#include "runtime/window/script/script.h"

#include <deque>
#include <string>
#include <vector>

namespace tarq::testing {

// "moved 10,20", "press 10,20", "rrelease 1,2 shift", "key C down cmd", "text \"a\"", "copy", "wheel 0,-3"
std::string event_text(const ScriptEvent& event);
// "[moved 10,20]", "wait 2", "shot \"a.ppm\"", "tap \"Save\" in \"top\" #2", "mods cmd+shift", "run 100"
std::string step_text(const ScriptStep& step);
std::vector<std::string> steps_text(const std::deque<ScriptStep>& steps);

} // namespace tarq::testing
