// The system prompt of every model request, and the Core's language guide it ends with.
#include "studio/ai/ai.h"

#include "studio/account/core.h"
#include "studio/account/device.h"
#include "studio/shell/shell.h"
#include "studio/studiodev/studiodev.h"

#include "runtime/http.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/state.h"

namespace studio {

using namespace tarq;

namespace {

// Joins fixed rules, page notes, the developer section while that mode is on, and the guide into
// one text that both request shapes carry. The guide lives in state under "guide":
// language_guide_step starts and collects the job "guide" over successive calls,
// language_guide_wait posts for it within one call, and both store the reply through guide_take.
// The fence tags named in these texts are the ones take_answer searches for, so a tag changed here
// must change there too.
constexpr std::string_view kInstructions =
    "You are the assistant inside Tarq Studio and you write Tarq. The language guide follows; it is the only "
    "source of truth about Tarq.\n"
    "\n"
    "Rules:\n"
    "1. When you write or change code, put the COMPLETE file in ONE ```tq code block. Tarq only - never another "
    "language.\n"
    "2. Be brief and friendly; explain in a few short sentences.\n"
    "3. If Tarq is missing something you need, still write the best program you can, and add a ```proposal block "
    "describing the smallest new built-in that would help (name, inputs, output, one test). Tarq adopts good "
    "proposals automatically.";

// take_answer uses only the first tqp block of an answer, so a page split over two blocks would
// lose its second half.
constexpr std::string_view kPageNotes =
    "\n\nTarq Studio pages (.tqp files) are dashboards/notes in a tiny line format. When asked to make or change a "
    "page, reply with the COMPLETE page in ONE ```tqp block. Lines: `# Title`, `## Heading`, `- [ ] task` / "
    "`- [x] done task`, `progress: Label | 0.4` (or `| auto` = share of ticked tasks), `metric: Label | value` "
    "(`| auto` = done/total tasks; consecutive metrics sit side by side), `> callout`, `---` divider, `:: board` "
    "then `## Column` sections with tasks then `:: end` (a kanban board; a board task may end with ` @email` = the "
    "Co-Op member doing it \u2014 keep those), anything else = paragraph.";

// take_answer acts on a studio-submit block only while developer mode is on, and passes just its
// first line to the dialog, hence the one-line description asked for here.
Text developer_section() {
    const Text folder(studio_source_folder);
    return "\n\n## Developer mode: changing Tarq Studio itself\n"
           "The user is a Tarq Studio developer. Studio's own Tarq source is in the project folder \""
        + folder
        + "\" (main.tq is the window; ai.tq the assistant). Steps:\n"
          "1. If that folder is missing, ask the user to press Developer \u25B8 Get Studio's source in the top bar "
          "(or type /studio pull).\n"
          "2. Change only the .tq files there (pictures go in assets/). Keep every change small and in the style of "
          "the code around it.\n"
          "3. The user presses Preview to run the changed Studio.\n"
          "4. When it's ready, put a one-line description of the change in a ```studio-submit block (Terminal AI: "
          "write that line into \""
        + folder
        + "/.tarq-studio-submit.txt\"). Studio asks the user to confirm, then the Tarq Core checks it; if it passes, "
          "it waits for the owner's approval and then becomes the next Studio for every user. The result (and why "
          "something was refused) appears in \""
        + folder
        + "/.tarq/studio_status.md\".\n"
          "Some core files are owner-only and a few kinds of change are refused for safety; if the Core refuses a "
          "change it says exactly why in studio_status.md \u2014 read that and adjust. Keep every change small, in "
          "Tarq only, and inside the project folder. The Core compiles Studio, runs its self-test and builds every "
          "download. Studio is otherwise the same for every user.";
}

} // namespace

Text ai_system_prompt() {
    // language_guide_get does not wait: until a guide is stored, the prompt ends with the blank
    // line.
    return Text(kInstructions) + Text(kPageNotes) + ai_dev_mode_instructions() + "\n\n" + language_guide_get();
}

Text ai_dev_mode_instructions() { return dev_mode_active() ? developer_section() : Text(); }

namespace {

// After a fetch that gave no guide, the next one waits this long (seconds): a Core that cannot give it
// is not asked in every frame.
constexpr double guide_retry_pause = 60;
double s_guide_next_fetch = 0;

// An answer without a "guide" string stores nothing, so a later fetch asks again.
void guide_take(std::int64_t status, std::string_view reply) {
    // A failed or unreadable reply leaves the stored guide as it was.
    if (status == 200 && json_valid(reply))
        state_set("guide", json_string_or(reply, "guide", ""));
}

} // namespace

void language_guide_step() {
    if (state_get("guide.phase") == "asking") {
        if (!job_done("guide"))
            return;
        // Cleared whatever the reply holds; left at "asking", the next call would take the same
        // finished job again and no new fetch could start.
        state_set("guide.phase", "");
        guide_take(job_status("guide"), job_result("guide"));
    }
    const double now = studio_now();
    // A signed-out call returns before the pause is set, so signing in does not have to wait it
    // out.
    if (!state_get("guide").empty() || !is_signed_in() || now < s_guide_next_fetch)
        return;
    // The pause counts from the start of a fetch, not its end: one started at 100 that fails at
    // 110 is repeated from 160, one that fails at 170 is repeated in that same call.
    s_guide_next_fetch = now + guide_retry_pause;
    core_request("guide", "/v1/guide", "{}");
    state_set("guide.phase", "asking");
}

Text language_guide_get() {
    language_guide_step();
    return state_get("guide");
}

// Neither the retry pause nor the sign-in test applies here; after a failed post the result is
// still "".
Text language_guide_wait() {
    if (Text guide = state_get("guide"); !guide.empty())
        return guide;
    const Text reply = core_post("/v1/guide", "{}");
    guide_take(std::int64_t(LastHttpStatus), reply);
    return state_get("guide");
}

} // namespace studio
