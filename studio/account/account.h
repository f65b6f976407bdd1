#pragma once
// Core connection and account: the services other areas call. Core requests are in core.h and the
// device record in device.h. Main thread, inside the frame.
#include "studio/account/core.h"
#include "studio/account/device.h"

#include "runtime/text.h"
#include "runtime/window/widgets.h"

#include <cstdint>
#include <string_view>
#include <vector>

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

// ---- Google sign-in ----

// The proof key's code verifier: 48 random bytes in URL-safe base64 without "=", 64 characters.
tarq::Text google_verifier(std::string_view random_48);
// Its challenge: the URL-safe base64, without "=", of the verifier's SHA-256 (43 characters).
tarq::Text google_challenge(std::string_view verifier);
// The authorization address: the endpoint and its eight query members in Google's documented order.
tarq::Text google_auth_url(std::string_view endpoint, std::string_view client_id, std::string_view redirect,
                           std::string_view challenge, std::string_view state);
// The authorization endpoint: the build setting, or TARQ_GOOGLE_AUTH_URL when it names a loopback
// address. Read at every start.
tarq::Text google_auth_endpoint();
// The one-line page the browser is answered with on its return, saying the sentence.
tarq::Text google_answer_page(std::string_view sentence);

// "Continue with Google": makes the proof key and state, opens the loopback listener and the
// browser, and shows the wait card. Without a local port only "signin.msg" changes.
void signin_google_begin();
// The wait card's "Cancel": closes the listener and goes back to the start card with no message.
void signin_google_cancel();
// Every frame while the step is "google": answers what reached the listener without waiting; the
// browser's return with this start's state ends the wait, and its code goes to the Core (blocking)
// and on to signin_finish.
void signin_google_receive();

// The sign-in screen's body, drawn inside the centre panel.
void signin_panel_draw();

// ---- sign-out ----

// Signs this computer out: deletes the device record, clears the account's state keys, sets
// "acct.reset" and shows the sign-in screen. Sends nothing; never fails.
void sign_out();
// The settings page's account card: the versions, back to the editor, sign out on this device.
void account_card_draw();
// The card's versions line: Studio's, then the language's from "tarq.version" ("Tarq " and nothing
// after it until the version check has answered).
tarq::Text account_versions_text();

// ---- terms of use and royalties ----
// Every terms panel reads the document in "terms.doc" (what terms_doc_taken kept of the "/v1/terms"
// answer) through these three; none of them fails, whatever the document holds.

// The members of a "/v1/terms" answer that the panels read, of their kinds, each text cut to what
// shows it and each list to a hundred items; what "terms.doc" holds.
tarq::Text terms_doc_taken(std::string_view answer);

// The string at the path of the document, unescaped; empty for anything else.
tarq::Text terms_text_get(std::string_view path);
// The number at the path; 0 for anything else.
double terms_number_get(std::string_view path);
// The numbers of the array at "terms." + name ("bands", "revenue", "savings"); an item that is no
// number reads as 0; empty when no array is there.
std::vector<double> terms_bands_get(std::string_view name);

// Records the acceptance of the stored version with the Core (blocks): on to the main screen, back
// through boot when the terms changed meanwhile, else the failure's sentence in "terms.msg".
void terms_accept();
// Records the refusal with the Core (blocks; its answer is not read) and signs out.
void terms_decline();
// Fetches the accepted terms again (blocks) and shows them in the centre view "license"; false, with
// "terms.doc" and "view" left as they were, when the answer holds no terms.
[[nodiscard]] bool terms_view_open();
// Opens a new mail to the terms' contact about royalties, when the contact is a plain address;
// else nothing. Its outcome is not looked at.
void royalties_mail();

// The terms screen's body, drawn inside the centre panel: the accept card or the full terms.
void terms_scroll_draw();
// The accepted terms, the page of the centre view "license".
void terms_accepted_panel_draw();
// The settings page's terms card: a line on the terms and the button that opens them.
void license_row_draw();

} // namespace studio
