#pragma once
// The modal dialog's decisions and actions, apart from its window so that tests can ask them. The
// dialog is the state keys "dialog" (its kind, empty when none is open) and "dialog.text" (the
// field's only copy), with the companions "space.name" and "restore.v". Main thread, in the frame.
#include "runtime/text.h"

#include <optional>
#include <string_view>

namespace studio {

enum class DialogKind { Project, File, Folder, Rename, Page, Space, Space2, Invite, Share, Trash, SePull,
                        SeSubmit, Restore };
// The kind a value of "dialog" names, by exact bytes; nothing for "" and any other word.
std::optional<DialogKind> dialog_kind_named(std::string_view kind);

struct DialogTexts {
    tarq::Text title;
    tarq::Text prompt;
};
// The kind's title and prompt from the state of this moment: the target folder, "selected", "proj"
// and "restore.v".
DialogTexts dialog_texts(DialogKind kind);

// What dialog_text_input decided in one frame.
enum class DialogChoice { None = 0, Ok = 1, Cancel = 2 };
// The dialog window for this frame, 360 points wide at the centre, its field on "dialog.text" (read
// at the start, written back at the end). Escape anywhere cancels, also over an OK in the same frame.
DialogChoice dialog_text_input(std::string_view title, std::string_view prompt);

// After a choice: OK runs the kind's action with the text unchanged; then the dialog closes, except
// that OK on "space" moves on to "space2"; the field is emptied either way.
void dialog_decide(DialogKind kind, DialogChoice choice);

// ---- the actions that do their work here ----

// A folder safe_name(name) in target_folder(), unfolded and selected with its parent.
void folder_create(std::string_view name);
// "selected" renamed to safe_name(name) beside itself; tabs inside are saved and closed, a project
// renamed becomes the current one under its new name.
void selection_rename(std::string_view name);
// "selected" deleted with everything in it; its tabs close without writing, a shared project's space
// id goes to "sp.gone".
void selection_delete();
// Sends "Studio source" to the Core as job "se-submit" with the trimmed description; refuses a
// shared developer folder, one without "main.tq" and an empty description.
void studio_submit(std::string_view description);
// The submit body: {"files","assets","base","description"} in that order, without white space.
tarq::Text studio_submit_body(std::string_view description);

} // namespace studio
