#pragma once
// The assistant area's services. Main thread only.
#include "runtime/state.h"
#include "runtime/text.h"

#include <string_view>

namespace studio {

// True while the assistant is shown in its own window (state "ai.popped" is "1").
inline bool ai_is_popped() { return tarq::state_get("ai.popped") == "1"; }

// Not built yet: the engine's name as the user sees it; "Claude" until an engine can be chosen.
inline tarq::Text ai_engine() { return "Claude"; }
// Not built yet: the assistant card, and the pop-out window's content around it.
inline void ai_card_draw() {}
inline void ai_popped_note_draw() {}
// Not built yet: the per-frame steps that take in assistant answers and send agents' lessons.
inline void ai_reply_step() {}
inline void lessons_step() {}

} // namespace studio
