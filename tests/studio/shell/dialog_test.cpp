// The modal dialog: its window's decisions on a headless screen, the titles and prompts of every
// kind, and the actions of OK in a throwaway workspace.
#include "studio/shell/dialog.h"
#include "studio/shell/shell.h"

#include "studio/projects/projects.h"

#include "tests/support/window/screen.h"
#include "tests/support/workspace.h"

#include "runtime/files.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include "imgui_internal.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;
using tarq::InputEvent;
using tarq::PointerButton;
namespace fs = std::filesystem;

namespace {

// ---- the window's decisions ----

ImGuiWindow* dialog_window_drawn() {
    // Looks the window up by the ID after "###", so the visible title can differ between kinds.
    // ImGui keeps a window it has once seen, so a found pointer alone doesn't mean it is shown.
    // Active is set by Begin and reset at the next frame, so ask after the draw in the same frame.
    ImGuiWindow* window = ImGui::FindWindowByName("###tarq-dialog");
    return window && window->Active ? window : nullptr;
}

// A screen that draws the dialog until it decides, as dialog_draw closes it then; every decision kept.
struct DialogScreen {
    // Holds at most one entry, because the lambda below stops drawing after the first decision.
    std::vector<DialogChoice> choices;
    // Stays (0, 0) until a frame has been drawn, so a test runs frame() before it points at ok or
    // aside.
    ImVec2 ok{};    // the OK button's centre as last drawn
    ImVec2 aside{}; // a point of the screen outside the dialog
    // Declared last so that the members the lambda writes exist before it can run. The lambda
    // holds this, so a DialogScreen must stay where it was built: a copied or moved one would
    // write into the old object.
    Screen screen{[this] {
        if (!choices.empty())
            return;
        // None is what an undecided frame returns, and it isn't recorded.
        const DialogChoice choice = dialog_text_input("New file", "File name:");
        if (choice != DialogChoice::None)
            choices.push_back(choice);
        if (ImGuiWindow* window = ImGui::FindWindowByName("###tarq-dialog")) {
            // OK is the first button of the last line.
            const ImGuiStyle& style = ImGui::GetStyle();
            // Eight pixels right of the inner left edge is enough to land on the button, and half
            // a frame height above the bottom padding is its middle row. With a window at y 100,
            // 150 high, padding 8 and frame height 20, y is 100 + 150 - 8 - 10 = 232.
            ok = ImVec2(window->Pos.x + style.WindowPadding.x + 8,
                        window->Pos.y + window->Size.y - style.WindowPadding.y - ImGui::GetFrameHeight() / 2);
            // Forty pixels up and left of the window's corner, which is on the screen as long as
            // the dialog stands further than that from the top and left edges.
            aside = ImVec2(window->Pos.x - 40, window->Pos.y - 40);
        }
    }};
};

// Press and release are separate events so that a test can put both into the same frame as a
// pointer event.
InputEvent key_down(ImGuiKey key) { return InputEvent::key_event(key, true, {}); }
InputEvent key_up(ImGuiKey key) { return InputEvent::key_event(key, false, {}); }

// For tests that draw the window. State keys outlive a test, so the text is emptied on both sides;
// a test that sets other keys has to reset them itself.
class DialogTextInput : public ::testing::Test {
protected:
    void SetUp() override { state_set("dialog.text", ""); }
    void TearDown() override { state_set("dialog.text", ""); }
};

TEST_F(DialogTextInput, EnterInTheFieldIsOkWithTheTypedText) {
    DialogScreen dialog;
    // The field takes the focus during the first frame. Without it the typed characters would have
    // no field to go to.
    dialog.screen.frame();
    dialog.screen.type("notes.tq");
    // Typing writes the key at once but decides nothing.
    EXPECT_TRUE(dialog.choices.empty());
    EXPECT_EQ(state_get("dialog.text"), "notes.tq");
    dialog.screen.key(ImGuiKey_Enter);
    EXPECT_EQ(dialog.choices, std::vector<DialogChoice>{DialogChoice::Ok});
    // The window function leaves the text in place for whoever acts on the decision; it is emptied
    // when the dialog closes, not here.
    EXPECT_EQ(state_get("dialog.text"), "notes.tq");
}

// Cancel has to win whenever Escape arrives, including in a frame that also carries a click.
// Otherwise a user backing out could still set off the action of OK.
TEST_F(DialogTextInput, EscapeCancelsAlsoWithoutFocusAndOverOkInTheSameFrame) {
    struct Case {
        const char* what;
        void (*act)(DialogScreen&);
    } cases[] = {
        {"Escape in the very first frame, before the field took the focus",
         [](DialogScreen& d) { d.screen.frame({key_down(ImGuiKey_Escape), key_up(ImGuiKey_Escape)}); }},
        {"Escape in the frame of a click beside the dialog",
         [](DialogScreen& d) {
             // Fills in d.aside, which the next line reads.
             d.screen.frame();
             // The pointer moves in a frame of its own, so ImGui knows what it hovers before the
             // button goes down.
             d.screen.frame({InputEvent::pointer_moved(d.aside)});
             d.screen.frame({InputEvent::pointer_button(d.aside, PointerButton::Primary, true),
                             InputEvent::pointer_button(d.aside, PointerButton::Primary, false),
                             key_down(ImGuiKey_Escape), key_up(ImGuiKey_Escape)});
         }},
        {"Escape in the frame OK is released",
         [](DialogScreen& d) {
             d.screen.frame();
             d.screen.frame({InputEvent::pointer_moved(d.ok)});
             // An ImGui button fires on release by default, so the press gets its own frame and
             // the release shares the next one with Escape. That puts both decisions into one
             // frame.
             d.screen.frame({InputEvent::pointer_button(d.ok, PointerButton::Primary, true)});
             d.screen.frame({InputEvent::pointer_button(d.ok, PointerButton::Primary, false),
                             key_down(ImGuiKey_Escape), key_up(ImGuiKey_Escape)});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new screen for each case, since a DialogScreen stops drawing once it has its decision.
        DialogScreen dialog;
        c.act(dialog);
        EXPECT_EQ(dialog.choices, std::vector<DialogChoice>{DialogChoice::Cancel});
    }
    // The click alone is OK: the case above is the two together.
    DialogScreen dialog;
    dialog.screen.frame();
    // Also proves that the computed point hits the button. If it missed, the case of Escape with
    // the release of OK would pass without testing anything.
    dialog.screen.click(dialog.ok);
    EXPECT_EQ(dialog.choices, std::vector<DialogChoice>{DialogChoice::Ok});
}

TEST_F(DialogTextInput, TheTextLivesInTheStateKeyAndAnOpenerReplacesIt) {
    DialogScreen dialog;
    dialog.screen.frame();
    dialog.screen.type("dra");
    // Idle frames in the middle of the word: the text has to survive frames without input, so that
    // "dra" and "ft" join to "draft".
    for (int i = 0; i < 5; ++i)
        dialog.screen.frame();
    dialog.screen.type("ft");
    EXPECT_EQ(state_get("dialog.text"), "draft");
    // Another opener writes the key while the field is being edited: typing goes on in its text.
    state_set("dialog.text", "Ada");
    // One frame for the field to take over the new value before the next key. If it went on with
    // its own buffer, the result would be "draftm" instead of "Adam".
    dialog.screen.frame();
    dialog.screen.type("m");
    EXPECT_EQ(state_get("dialog.text"), "Adam");
    EXPECT_TRUE(dialog.choices.empty());
}

TEST_F(DialogTextInput, AnUnknownKindIsNeitherDrawnNorCleared) {
    // Kinds match exactly: case, a trailing blank and an underscore in place of the hyphen of
    // "se-submit" each make a name unknown. The empty string is the state with no dialog open.
    for (const char* kind : {"", "Project", "project ", "settings", "se_submit"}) {
        SCOPED_TRACE(std::string("\"") + kind + "\"");
        state_set("dialog", kind);
        state_set("dialog.text", "kept");
        // Starts as true so that the check below fails if the frame never runs the lambda.
        bool drawn = true;
        Screen screen([&] {
            dialog_draw();
            drawn = dialog_window_drawn() != nullptr;
        });
        // Escape would cancel a dialog that is shown and empty both keys, so finding them
        // untouched shows that nothing reacted to it.
        screen.frame({key_down(ImGuiKey_Escape), key_up(ImGuiKey_Escape)});
        EXPECT_FALSE(drawn);
        EXPECT_EQ(state_get("dialog"), kind);
        EXPECT_EQ(state_get("dialog.text"), "kept");
    }
    // The fixture resets dialog.text but not this key.
    state_set("dialog", "");
}

// The whole path through dialog_draw: it shows the window for the kind in the state, takes the
// typed text, and on Enter runs the action and closes.
TEST_F(DialogTextInput, DialogDrawShowsTheKindAndClosesOnItsDecision) {
    TempWorkspace workspace;
    // A mark left under this path by an earlier test must not affect the file that is about to be
    // made and opened.
    state_set("loaded:kiosk/main.tq", "");
    state_set("dialog", "project");
    state_set("dialog.text", "");
    state_set("selected", "");
    bool drawn = false;
    Screen screen([&] {
        dialog_draw();
        // Read right after dialog_draw, while Active still speaks of the current frame.
        drawn = dialog_window_drawn() != nullptr;
    });
    screen.frame();
    EXPECT_TRUE(drawn);
    screen.type("kiosk");
    screen.key(ImGuiKey_Enter);
    EXPECT_EQ(state_get("dialog"), "");
    EXPECT_EQ(state_get("dialog.text"), "");
    // A project named "kiosk" is a folder with a main.tq in it, and that file becomes the current
    // one.
    EXPECT_TRUE(fs::is_regular_file(workspace.at("kiosk/main.tq")));
    EXPECT_EQ(state_get("file"), "kiosk/main.tq");
    // Holds the value from the last frame that ran, by which time the dialog is no longer
    // submitted.
    EXPECT_FALSE(drawn);
    // Making the project sets keys that the fixture doesn't know, so they are emptied here.
    for (const char* key : {"file", "tabs", "proj", "selected", "view", "open:kiosk", "loaded:kiosk/main.tq"})
        state_set(key, "");
}

// ---- titles and prompts ----

TEST(DialogTexts, EveryKindByTheStateOfTheMoment) {
    TempWorkspace workspace;
    // Only the folder exists; cart.tq is never written. The texts for a selected
    // "shop/lib/cart.tq" therefore come from its path, with the parent "shop/lib" as the place for
    // a new file or folder.
    fs::create_directories(workspace.at("shop/lib"));
    // The page, invite, share and restore texts name the current project, not the selection.
    state_set("proj", "shop");
    state_set("selected", "shop/lib");
    state_set("restore.v", "");
    // Inviting to a new space and sharing an existing project ask the same question.
    // TARQ_SIGNUP_SITE has to be a string literal, as it is joined to its neighbours at compile
    // time.
    const std::string signup = "Email of who to work with (they need a Tarq account — anyone can sign up at "
                               TARQ_SIGNUP_SITE "). Leave empty to invite later:";
    // One row for each combination of kind, selection and version. An empty restore value still
    // gives a text, with a bare "v".
    struct Case {
        const char* kind;
        const char* selected;
        const char* restore;
        std::string title;
        std::string prompt;
    } cases[] = {
        {"project", "shop/lib", "", "New project", "Name of the new project:"},
        {"file", "shop/lib", "", "New file", "File name (in shop/lib). Tarq files end in .tq:"},
        {"file", "shop/lib/cart.tq", "", "New file", "File name (in shop/lib). Tarq files end in .tq:"},
        {"folder", "shop/lib/cart.tq", "", "New folder", "Folder name (in shop/lib):"},
        {"page", "", "", "New page", "Page name (in shop):"},
        {"rename", "shop/lib/cart.tq", "", "Rename", "New name for cart.tq:"},
        {"space", "", "", "New shared space", "Name of the shared project:"},
        {"space2", "", "", "Invite someone", signup},
        {"invite", "", "", "Invite to shop", "Their email (it must be invited to Tarq):"},
        {"share", "", "", "Share shop for Co-Op", signup},
        {"trash", "shop/lib", "", "Delete lib?",
         "This deletes it from Studio and from your Desktop folder for good. A project goes with its published "
         "versions, its installed app and its Desktop icon and menu entry. Press OK to delete (no need to type "
         "anything)."},
        {"se-pull", "", "", "Get a fresh copy of Studio's source?",
         "The .tq files in \u201cStudio source\u201d are replaced by the Studio that's live now. Changes you haven't "
         "submitted are lost. Press OK to continue."},
        {"se-submit", "", "", "Submit to Studio",
         "What did you change? One line — everyone sees it in Studio's history. The Tarq Core checks it (safety "
         "scan, a full Tarq check, Studio's self-test, every download builds); if it passes, it waits for the "
         "owner's approval and then becomes the next Studio for every user."},
        {"restore", "", "", "Restore v?",
         "The files in shop become exactly v. Changes you haven't published are replaced — publish first if you "
         "want to keep them. Press OK to restore."},
        {"restore", "", "12", "Restore v12?",
         "The files in shop become exactly v12. Changes you haven't published are replaced — publish first if "
         "you want to keep them. Press OK to restore."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " with " + c.selected);
        // Both keys are written for each row, empty ones included, so no row depends on the one
        // before it.
        state_set("selected", c.selected);
        state_set("restore.v", c.restore);
        const auto kind = dialog_kind_named(c.kind);
        // Stops before the dereference below if a kind in the table has no match.
        ASSERT_TRUE(kind);
        const DialogTexts texts = dialog_texts(*kind);
        EXPECT_EQ(texts.title, c.title);
        EXPECT_EQ(texts.prompt, c.prompt);
    }
    for (const char* key : {"proj", "selected", "restore.v"})
        state_set(key, "");
}

// ---- actions ----

class DialogActions : public ::testing::Test {
protected:
    // Two projects, so that a test on "shop" can also see damage to "blog". The nested lib folder
    // holds two files, which gives renames a name that is already taken.
    void SetUp() override {
        for (const char* key : kKeys)
            state_set(key, "");
        workspace.write("shop/main.tq", "fn main():\n");
        workspace.write("shop/lib/cart.tq", "cart\n");
        workspace.write("shop/lib/tax.tq", "tax\n");
        workspace.write("blog/main.tq", "blog\n");
        // Toasts are shared by the whole process, and many checks compare the complete list.
        tarq::toasts_clear();
    }
    void TearDown() override {
        // Runs before the loop below, which empties "tabs" and with it the list of paths. The
        // "loaded:" keys depend on those paths, so they can't stand in kKeys.
        for (const std::string& tab : tabs_list())
            state_set("loaded:" + tab, "");
        for (const char* key : kKeys)
            state_set(key, "");
    }
    // OK in the dialog of that kind with that text, as dialog_draw decides it.
    static void ok(const char* kind, const std::string& text) {
        // Sets the two keys as an opener and a typing user would, then decides without drawing a
        // window. The kind must be a known name, because the result of the lookup is dereferenced
        // unchecked.
        state_set("dialog", kind);
        state_set("dialog.text", text);
        dialog_decide(*dialog_kind_named(kind), DialogChoice::Ok);
    }
    // Opens the file with an edit of its buffer.
    static void open_edited(const std::string& path, const std::string& text) {
        // The edit comes after the load, so the buffer differs from the file on disk and the file
        // counts as unsaved.
        open_file(path);
        state_set(buf_key(path), text);
    }
    std::vector<std::string> toasts() const { return tarq::toast_texts(); }

    // Emptied before and after each test. A test that leaves another key behind, such as the
    // "open:" key of a new folder, needs it added here.
    static constexpr const char* kKeys[] = {"dialog", "dialog.text", "file", "tabs", "proj", "selected", "view",
                                            "sp.gone", "space.name", "restore.v", "open:shop", "open:shop/lib",
                                            "open:shop/lib/a-b", "open:shop/notes"};
    // Built anew for each test, as GoogleTest makes a fixture object per test, so files never
    // carry over.
    TempWorkspace workspace;
};

TEST_F(DialogActions, ANewFolderIsMadeSafeUnfoldedAndSelected) {
    state_set("selected", "shop/lib/cart.tq");
    // The blanks are trimmed and the slash becomes a dash, so this is one folder "a-b", not "b"
    // inside "a". With a file selected, it goes into that file's folder.
    ok("folder", " a/b ");
    EXPECT_TRUE(fs::is_directory(workspace.at("shop/lib/a-b")));
    // The parent is unfolded as well, or the new folder would be selected but hidden in the
    // library.
    EXPECT_EQ(state_get("open:shop/lib"), "1");
    EXPECT_EQ(state_get("open:shop/lib/a-b"), "1");
    EXPECT_EQ(state_get("selected"), "shop/lib/a-b");
    EXPECT_EQ(state_get("dialog"), "");
    EXPECT_EQ(state_get("dialog.text"), "");
}

TEST_F(DialogActions, NewFolderNamesThatCannotBeMadeChangeNothing) {
    state_set("selected", "shop");
    // A dangling link stands where the folder would go: make_dir fails.
    fs::create_symlink(workspace.at("gone"), workspace.at("shop/linked"));
    // The link's name is taken although its target doesn't exist, so a test for existence that
    // follows links finds nothing there and the failure shows up only when the folder is made.
    struct Case {
        const char* typed;
        const char* toast; // the start of the one toast, or "" for none
    } cases[] = {
        {"   ", ""},
        {"~home", "That name can't be used for a file or folder."},
        {"a:b", "That name can't be used for a file or folder."},
        {".", "That name can't be used for a file or folder."},
        {" . ", "That name can't be used for a file or folder."},
        {"linked", "make_dir "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        tarq::toasts_clear();
        ok("folder", c.typed);
        EXPECT_EQ(state_get("selected"), "shop");
        // Unfolding belongs to success: a refused name must leave the tree folded as it was.
        EXPECT_EQ(state_get("open:shop"), "");
        const auto shown = toasts();
        // A name of nothing but blanks is passed over silently; the others give exactly one toast.
        if (*c.toast == 0) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find(c.toast), std::string::npos) << shown[0];
    }
    // No refused name may end up as a real entry of this name in the workspace.
    EXPECT_FALSE(fs::exists(workspace.at(".tarq-refused")));
}

TEST_F(DialogActions, DotNamesMakeNothingAndADotSelectionDeletesNoProject) {
    // Every kind that makes or renames from a typed name refuses the folder itself and its parent.
    for (const char* kind : {"folder", "file", "project", "rename"}) {
        // ("..", like every "..", becomes "-": safe_name's own rule.)
        for (const char* typed : {".", " . ", "\t.\n"}) {
            SCOPED_TRACE(std::string(kind) + " " + typed);
            // For "rename" this is the item at risk; for "folder" and "file" it is the place where
            // the new item would go.
            state_set("selected", "shop/lib");
            ok(kind, typed);
            EXPECT_TRUE(fs::exists(workspace.at("shop/lib/cart.tq")));
            // The complete listings are compared, so a stray new entry is noticed as well as a
            // missing one.
            EXPECT_EQ(names_in(workspace.root()), (std::vector<std::string>{"blog", "shop"}));
            EXPECT_EQ(names_in(workspace.at("shop/lib")), (std::vector<std::string>{"cart.tq", "tax.tq"}));
        }
    }
    // The flow that once deleted the whole project: New folder "." in it, then Delete.
    state_set("selected", "shop");
    ok("folder", ".");
    // To the file system "shop/." is the same folder as "shop", so deleting it would take the
    // whole project.
    state_set("selected", "shop/.");
    for (const char* kind : {"trash", "rename"}) {
        SCOPED_TRACE(kind);
        tarq::toasts_clear();
        // "renamed" is a valid name, so the refusal must come from the selection and not from the
        // typed text.
        ok(kind, "renamed");
        EXPECT_TRUE(fs::exists(workspace.at("shop/main.tq")));
        EXPECT_EQ(toasts(), std::vector<std::string>{tarq::icon("warning") + "  Pick the item in the library first"});
    }
    // More spellings that lead somewhere other than they seem: "shop/.." is the workspace itself,
    // which is why blog is checked too.
    for (const char* selected : {"shop/..", "shop//lib", "./shop"}) {
        SCOPED_TRACE(selected);
        state_set("selected", selected);
        ok("trash", "");
        EXPECT_TRUE(fs::exists(workspace.at("shop/lib/cart.tq")));
        EXPECT_TRUE(fs::exists(workspace.at("blog/main.tq")));
    }
}

TEST_F(DialogActions, APageNameEndsWithItsExtensionOnce) {
    // Repeated extensions are stripped before one is added: "plan.tqp.tqp" becomes "plan" and then
    // "plan.tqp". ".tqp" has nothing left after stripping, so no page is made.
    struct Case {
        const char* typed;
        const char* made; // "" for nothing made
    } cases[] = {
        {"plan", "shop/plan.tqp"}, {"plan.tqp.tqp", "shop/plan.tqp"}, {"road.tqp", "shop/road.tqp"},
        {"  ", ""},                {".tqp", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        state_set("selected", "shop");
        // Emptied so that the page of the previous case can't satisfy the check. The second case
        // names a page that the first one already made, and it still has to become the current
        // file.
        state_set("file", "");
        ok("page", c.typed);
        EXPECT_EQ(state_get("file"), c.made);
        if (*c.made) {
            EXPECT_TRUE(fs::is_regular_file(workspace.at(c.made)));
        }
    }
    EXPECT_FALSE(fs::exists(workspace.at("shop/.tqp")));
}

TEST_F(DialogActions, RenamingOntoATakenNameMovesAndClosesNothing) {
    // The unsaved edit is the probe: had the rename saved first and looked for the taken name
    // afterwards, cart.tq on disk would have changed.
    open_edited("shop/lib/cart.tq", "edited cart\n");
    state_set("selected", "shop/lib/cart.tq");
    ok("rename", "tax.tq");
    EXPECT_EQ(toasts(), std::vector<std::string>{"Something called tax.tq is already there"});
    EXPECT_EQ(read_file(workspace.at("shop/lib/cart.tq")), "cart\n"); // not even saved
    EXPECT_EQ(read_file(workspace.at("shop/lib/tax.tq")), "tax\n");
    EXPECT_EQ(tabs_list(), std::vector<tarq::Text>{"shop/lib/cart.tq"});
    EXPECT_EQ(state_get("selected"), "shop/lib/cart.tq");

    // A project onto another project, and onto its own name.
    for (const char* name : {"blog", "shop"}) {
        // A project's own name counts as taken too, since the folder it would move onto is itself.
        tarq::toasts_clear();
        state_set("selected", "shop");
        ok("rename", name);
        EXPECT_EQ(toasts(), std::vector<std::string>{"Something called " + std::string(name) + " is already there"});
        EXPECT_TRUE(fs::is_regular_file(workspace.at("shop/main.tq")));
    }
}

TEST_F(DialogActions, RenamingAFolderKeepsTheTabsInsideUnderTheNewPath) {
    // Lies outside the renamed folder and is edited all the same, to show that the rename saves
    // this buffer too before it moves anything.
    open_edited("shop/main.tq", "fn main(): edited\n");
    open_edited("shop/lib/cart.tq", "edited cart\n");
    // Opened last, so this is the current file and its path has to follow the folder.
    open_file("shop/lib/tax.tq");
    state_set("selected", "shop/lib");
    ok("rename", "parts");
    EXPECT_EQ(toasts(), std::vector<std::string>{"Renamed to parts"});
    EXPECT_FALSE(fs::exists(workspace.at("shop/lib")));
    EXPECT_EQ(read_file(workspace.at("shop/parts/cart.tq")), "edited cart\n");
    EXPECT_EQ(read_file(workspace.at("shop/main.tq")), "fn main(): edited\n");
    // The tabs keep their order and only the front of the path changes: "shop/lib/tax.tq" becomes
    // "shop/parts/tax.tq", while "shop/main.tq" stays.
    EXPECT_EQ(tabs_list(), (std::vector<tarq::Text>{"shop/main.tq", "shop/parts/cart.tq", "shop/parts/tax.tq"}));
    EXPECT_EQ(state_get("file"), "shop/parts/tax.tq");
    // The buffer moves to the key of the new path, and since it was saved before the move it
    // matches the file there.
    EXPECT_EQ(state_get(buf_key("shop/parts/cart.tq")), "edited cart\n");
    EXPECT_FALSE(is_unsaved("shop/parts/cart.tq"));
    EXPECT_EQ(state_get("selected"), "shop/parts");
    EXPECT_EQ(state_get("proj"), "shop");
    // Nothing was written back under the old name.
    EXPECT_FALSE(fs::exists(workspace.at("shop/lib")));
}

TEST_F(DialogActions, ARenamedProjectBecomesCurrentUnderItsNewName) {
    open_file("shop/main.tq");
    // A file of another project is the current one here, yet after the rename "proj" is the
    // renamed project and blog's tab is untouched.
    open_file("blog/main.tq");
    state_set("selected", "shop");
    ok("rename", "store");
    EXPECT_TRUE(fs::is_regular_file(workspace.at("store/main.tq")));
    EXPECT_EQ(state_get("proj"), "store");
    EXPECT_EQ(state_get("selected"), "store");
    EXPECT_EQ(tabs_list(), (std::vector<tarq::Text>{"store/main.tq", "blog/main.tq"}));

    // As typed, only made safe: no extension is kept or added.
    state_set("selected", "store/lib/cart.tq");
    ok("rename", "basket");
    EXPECT_TRUE(fs::is_regular_file(workspace.at("store/lib/basket")));
    EXPECT_EQ(state_get("proj"), "store");
}

// A failed rename must leave selection, current file and tabs on the old path, or they would point
// at something that doesn't exist.
TEST_F(DialogActions, ARenameThatCannotHappenLeavesEverything) {
    using Arrange = void (*)(const TempWorkspace&);
    // For the case whose typed name is enough to fail, with the workspace left as it is.
    const Arrange nothing = [](const TempWorkspace&) {};
    struct Case {
        const char* what;
        const char* typed;
        // Root isn't held back by permission bits, so such a case would succeed there instead of
        // failing.
        bool needs_non_root;
        Arrange arrange;
        Arrange undo;
        const char* toast; // a part of the one toast
    } cases[] = {
        {"the folder is gone", "parts", false, [](const TempWorkspace& w) { fs::remove_all(w.at("shop/lib")); },
         [](const TempWorkspace& w) {
             w.write("shop/lib/cart.tq", "cart\n");
             w.write("shop/lib/tax.tq", "tax\n");
         },
         "move_path "},
        {"its parent is read-only", "parts", true, [](const TempWorkspace& w) { chmod(w.at("shop").c_str(), 0500); },
         [](const TempWorkspace& w) { chmod(w.at("shop").c_str(), 0700); }, "move_path "},
        {"a name path resolution refuses", "a:b", false, nothing, nothing,
         "That name can't be used for a file or folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_non_root && geteuid() == 0)
            continue; // root moves out of read-only folders
        // One tab inside the folder and one outside; the outside one is opened last and is
        // therefore current.
        open_file("shop/lib/tax.tq");
        open_file("shop/main.tq");
        tarq::toasts_clear();
        c.arrange(workspace);
        state_set("selected", "shop/lib");
        const tarq::Text file = state_get("file");
        ok("rename", c.typed);
        // Undone before the checks, because a failing ASSERT leaves the test at once and would
        // leave the folder read-only for the cleanup.
        c.undo(workspace);
        EXPECT_FALSE(fs::exists(workspace.at("shop/parts")));
        EXPECT_EQ(state_get("selected"), "shop/lib");
        EXPECT_EQ(state_get("file"), file);
        const auto tabs = tabs_list();
        EXPECT_NE(std::find(tabs.begin(), tabs.end(), "shop/lib/tax.tq"), tabs.end());
        const auto shown = toasts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find(c.toast), std::string::npos) << shown[0];
        // Closed so that the next case starts by opening both files again.
        for (const tarq::Text& tab : tabs_list())
            (void)close_tab(tab);
    }
    EXPECT_FALSE(fs::exists(workspace.at(".tarq-refused")));
}

TEST_F(DialogActions, DeletingAFileWithEditsDropsThemWithoutWritingIt) {
    open_edited("shop/lib/cart.tq", "unsaved edits\n");
    open_file("shop/main.tq");
    state_set("selected", "shop/lib/cart.tq");
    // Deleting asks for no text, so whatever is in the field has no effect.
    ok("trash", "ignored");
    EXPECT_FALSE(fs::exists(workspace.at("shop/lib/cart.tq")));
    EXPECT_EQ(tabs_list(), std::vector<tarq::Text>{"shop/main.tq"});
    // The selection moves up to the folder that held the file.
    EXPECT_EQ(state_get("selected"), "shop/lib");
    EXPECT_EQ(state_get("proj"), "shop");
    EXPECT_EQ(toasts(), std::vector<std::string>{tarq::icon("trash") + "  Deleted cart.tq"});
    // Autosave after the delete has nothing left to write back.
    (void)save_all();
    EXPECT_FALSE(fs::exists(workspace.at("shop/lib/cart.tq")));
}

TEST_F(DialogActions, DeletingAProjectEmptiesTheCurrentOneAndRecordsAShareOnly) {
    // A shared project carries its id in this file. The blanks and the newline around it must be
    // trimmed before it is recorded.
    workspace.write("blog/.tarq/space.txt", " sp-42 \n");
    state_set("sp.gone", "sp-1\n");
    open_file("blog/main.tq");
    // blog comes first and adds its id, so "sp-1\n" grows to "sp-1\nsp-42\n". shop has no such
    // file, and after its delete the list must still be the same.
    for (const char* project : {"blog", "shop"}) {
        SCOPED_TRACE(project);
        state_set("selected", project);
        state_set("proj", project);
        ok("trash", "");
        EXPECT_FALSE(fs::exists(workspace.at(project)));
        EXPECT_EQ(state_get("selected"), "");
        EXPECT_EQ(state_get("proj"), "");
        EXPECT_EQ(state_get("file"), "");
        EXPECT_EQ(state_get("sp.gone"), "sp-1\nsp-42\n");
    }
    EXPECT_TRUE(tabs_list().empty());
}

// The file has to be gone before its tab, its edits and the selection are dropped; if the delete
// fails, the user keeps the unsaved text.
TEST_F(DialogActions, ADeleteThatFailsChangesNothingElse) {
    struct Case {
        const char* what;
        // Removing a file needs write permission on its folder, which mode 0500 takes away from
        // ordinary users but not from root.
        bool needs_non_root;
        void (*arrange)(const TempWorkspace&);
        void (*undo)(const TempWorkspace&);
    } cases[] = {
        {"its folder became a file", false,
         [](const TempWorkspace& w) {
             fs::remove_all(w.at("shop/lib"));
             w.write("shop/lib", "a file now\n");
         },
         [](const TempWorkspace& w) {
             fs::remove(w.at("shop/lib"));
             w.write("shop/lib/cart.tq", "cart\n");
         }},
        {"its folder is read-only", true, [](const TempWorkspace& w) { chmod(w.at("shop/lib").c_str(), 0500); },
         [](const TempWorkspace& w) { chmod(w.at("shop/lib").c_str(), 0700); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_non_root && geteuid() == 0)
            continue; // root deletes from read-only folders
        // Nothing sets "selected" here: opening the file also selects it, and the delete below
        // relies on that.
        open_edited("shop/lib/cart.tq", "unsaved\n");
        tarq::toasts_clear();
        c.arrange(workspace);
        ok("trash", "");
        const auto shown = toasts();
        // Put back before the checks, so that a failing one can't leave the workspace in the
        // arranged state.
        c.undo(workspace);
        EXPECT_EQ(tabs_list(), std::vector<tarq::Text>{"shop/lib/cart.tq"});
        EXPECT_TRUE(is_unsaved("shop/lib/cart.tq"));
        EXPECT_EQ(state_get("selected"), "shop/lib/cart.tq");
        EXPECT_EQ(state_get("file"), "shop/lib/cart.tq");
        ASSERT_EQ(shown.size(), 1u);
        // The message gives the operation and the full path, and the reason follows the colon.
        EXPECT_NE(shown[0].find("delete_path " + workspace.at("shop/lib/cart.tq") + ": "), std::string::npos)
            << shown[0];
    }
}

// A chain of two dialogs: OK on the first stores the name in "space.name" and turns the dialog
// into "space2" instead of closing it. An empty name goes on to the second step as well.
TEST_F(DialogActions, SpaceAsksForTheNameThenTheTeammates) {
    ok("space", "");
    EXPECT_EQ(state_get("dialog"), "space2");
    EXPECT_EQ(state_get("dialog.text"), "");
    EXPECT_EQ(state_get("space.name"), "");
    ok("space", "Garden");
    EXPECT_EQ(state_get("space.name"), "Garden");
    ok("space2", "ada@example.com");
    EXPECT_EQ(state_get("dialog"), "");

    // Cancel closes without an action, on "space" too.
    state_set("dialog", "space");
    state_set("dialog.text", "Other");
    // The field holds "Other", but Cancel drops it, so the name stored earlier stays.
    dialog_decide(DialogKind::Space, DialogChoice::Cancel);
    EXPECT_EQ(state_get("dialog"), "");
    EXPECT_EQ(state_get("space.name"), "Garden");
    // Nothing decided: the dialog stays as it is.
    state_set("dialog", "trash");
    state_set("dialog.text", "x");
    state_set("selected", "shop");
    // None is the result of a frame in which the user did nothing, so it must have no effect at
    // all. Trash is used because a None taken for OK would delete shop.
    dialog_decide(DialogKind::Trash, DialogChoice::None);
    EXPECT_EQ(state_get("dialog"), "trash");
    EXPECT_EQ(state_get("dialog.text"), "x");
    EXPECT_TRUE(fs::exists(workspace.at("shop")));
}

TEST_F(DialogActions, RestoreReadsItsVersionAndShowsTheEditor) {
    // A plain number, nothing, a number with its prefix, and one of twenty digits that is too
    // large for 64 bits. None of them may throw or keep the view from changing.
    for (const char* version : {"3", "", "v3", "99999999999999999999"}) {
        SCOPED_TRACE(version);
        state_set("restore.v", version);
        // Starts on another view, so the check sees a real change.
        state_set("view", "publish");
        ok("restore", "7");
        EXPECT_EQ(state_get("view"), "editor");
    }
}

} // namespace
