#pragma once
// Core connection and account: the services other areas call. Core requests are in core.h and the
// device record in device.h. Main thread, inside the frame.
#include "studio/account/core.h"
#include "studio/account/device.h"

#include "runtime/text.h"
#include "runtime/window/widgets.h"

#include <cstdint>
#include <string_view>

namespace studio {

// ---- failure texts ----

// The one sentence Studio shows for a Core answer it did not accept. Never fails. A 451 asking for
// the terms also clears "terms.ok" and "boot", so the next frame boots again.
tarq::Text core_error_text(std::string_view body, std::int64_t status);
// The sentence for a refused sign-in answer: the Core's own "error" string when it sent one (and an
// answer came), else core_error_text.
tarq::Text signin_error_text(std::string_view body, std::int64_t status);

// ---- sign-in ----

// The device name the sign-in requests carry.
inline constexpr std::string_view signin_device_name = "Tarq Studio on linux";

// "Email me a sign-in code": asks the Core to e-mail a code to the typed address. Blocks until the
// Core answers; the outcome is in "signin.step" and "signin.msg".
void signin_email_begin();
// "Sign in" on the code card: sends the typed code and hands the answer to signin_finish. Blocks.
void signin_code_submit();
// Takes a sign-in answer (body and status): stores the device record, tidies up after another
// account and leaves the sign-in screen through boot; a refused, incomplete or unstorable answer
// only sets "signin.msg".
void signin_finish(std::string_view body, std::int64_t status);

// The sign-in screen's body, drawn inside the centre panel.
void signin_panel_draw();
// The terms screen's body, drawn inside the centre panel. Not built yet: its heading only.
inline void terms_scroll_draw() { tarq::heading("License & Royalties"); }

// Not built yet: the accepted terms, the page of the centre view "license".
inline void terms_accepted_panel_draw() {}

} // namespace studio
