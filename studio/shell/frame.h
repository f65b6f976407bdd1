#pragma once
// Which screen `frame` draws, and which message box over it. Main thread.
#include "runtime/text.h"

#include <string_view>

namespace studio {

enum class StudioScreen { Signin, Terms, Main };

// The screen a value of state "screen" names: only the exact "signin" and "terms" name those two;
// every other value, the empty one included, is the main screen.
StudioScreen screen_named(std::string_view screen);

// The message boxes `frame` shows over the screen, at most one a frame, first due first.
enum class MessageBox { None, ThankYou, Notice, Alert, History };
// The first box whose key is set: "popup", "notice.open", then "se.alert" and "se.histpop" while
// developer mode is active (otherwise they wait, keeping their keys).
MessageBox message_box_due();
struct MessageBoxTexts {
    tarq::Text title;
    tarq::Text text;
};
// The title and text of that box, from the state. Empty for None.
MessageBoxTexts message_box_texts(MessageBox box);
// The box's OK: its key cleared; the notice's also records "notice.seen" and clears "notice.ver".
void message_box_ok(MessageBox box);

} // namespace studio
