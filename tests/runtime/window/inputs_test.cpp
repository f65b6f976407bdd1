// Inputs bound to state keys in a headless window: the width rule, defaults, the chat box's Enter,
// the text dialog's body, and a stored text arriving while a field is edited.
#include "runtime/window/inputs.h"

#include "runtime/failure.h"
#include "runtime/state.h"
#include "runtime/window/editor/editor.h"
#include "runtime/window/shortcut.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"
#include "tests/support/window/screen.h"

#include "imgui_internal.h"

#include <gtest/gtest.h>

#include <functional>

namespace tarq {
namespace {

using testing::Screen;

// The cases fit one rule: take the available width up to a cap of 560, or 680 with touch, and
// inside a row take 0.6 of that. The row's share does not fall below 100 unless less is available.
TEST(FieldWidth, TakesTheAvailableWidthCappedAndLessInsideARow) {
    struct Case {
        float available;
        bool touch, in_row;
        float width;
    };
    // Worked through: 900 is capped to 560, and in a row 560 * 0.6 = 336; with touch 680 * 0.6 =
    // 408. For 150 in a row the share would be 90, so 100 applies; for 80 that minimum would
    // overflow, so the field gets the 80 there is.
    const Case cases[] = {
        {900, false, false, 560}, {900, true, false, 680}, {900, false, true, 336}, {900, true, true, 408},
        {300, false, false, 300}, {150, false, true, 100}, {80, false, true, 80},   {0, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.available) + (c.touch ? " touch" : "") + (c.in_row ? " row" : ""));
        EXPECT_FLOAT_EQ(field_width_for(c.available, c.touch, c.in_row), c.width);
    }
}

// Here the width depends on where in the frame it is asked for. A card opened inside a row must
// not reset the row's reduction, so the third value stays at 336 and does not go back to 560.
TEST(FieldWidth, FollowsTheRowsOpenAlsoAroundACard) {
    float outside = 0, in_row = 0, in_card_in_row = 0;
    Screen screen([&] {
        outside = field_width();
        row_start();
        in_row = field_width();
        card([&] { in_card_in_row = field_width(); });
        row_end();
    });
    screen.frame();
    EXPECT_FLOAT_EQ(outside, 560);
    EXPECT_FLOAT_EQ(in_row, 336);
    EXPECT_FLOAT_EQ(in_card_in_row, 336);
}

// No Screen exists here, so no frame is being drawn during the calls. Each failure has to name
// this test file, the place of the call, and not the source that implements the widget.
TEST(Inputs, FailOutsideAFrameAtTheCallersPosition) {
    std::string buffer;
    const std::function<void()> calls[] = {
        [] { input("t.outside", ""); },
        [] { input_hint("t.outside", "Hint"); },
        [] { input_secret("t.outside"); },
        [] { chat_input("t.outside", "Ask"); },
        [] { code_input("t.outside"); },
        [] { field_width(); },
        [&] { text_dialog_body("Name", buffer); },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        try {
            calls[i]();
            // Reached only when the call returned normally, which would otherwise let a missing
            // failure pass unnoticed.
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.message(), "window widgets can only be used while fn frame() is drawing");
            EXPECT_EQ(failure.file(), "tests/runtime/window/inputs_test.cpp");
        }
    }
}

// A default counts only while the key is missing. An empty text in the store is a value like any
// other, so the second frame must show it and must not write "gpt-5" back.
TEST(Input, ShowsAndStoresTheDefaultOnceAndTheStoreDecidesAfterwards) {
    state_set("t.input.other", "x");
    Text shown;
    Screen screen([&] { shown = input("t.gpt.model", "gpt-5"); });
    screen.frame();
    EXPECT_EQ(shown, "gpt-5");
    EXPECT_EQ(state_get("t.gpt.model"), "gpt-5");
    state_set("t.gpt.model", "");
    screen.frame();
    EXPECT_EQ(shown, "");
    EXPECT_EQ(state_get("t.gpt.model"), "");
}

// ---- a stored text arriving while the field is edited ----

struct EditedField {
    // Names the widget in the trace, since all of them run through the same loop.
    const char* name;
    std::function<void()> draw;
    ImVec2 click; // inside the field
};

TEST(InputsWhileEdited, TakeAStoredTextTheyDidNotWriteAndTypingGoesOnInIt) {
    const EditedField fields[] = {
        {"input", [] { input("t.edit.input", ""); }, {40, 12}},
        {"input_hint", [] { input_hint("t.edit.hint", "Hint"); }, {40, 12}},
        {"input_secret", [] { input_secret("t.edit.secret"); }, {40, 12}},
        {"chat_input", [] { chat_input("t.edit.chat", "Ask"); }, {40, 20}},
        {"code_input", [] { code_input("t.edit.code"); }, {200, 12}},
    };
    // Parallel to the fields above: entry i must be the key that the draw function of fields[i]
    // uses, so both lists change together.
    const char* keys[] = {"t.edit.input", "t.edit.hint", "t.edit.secret", "t.edit.chat", "t.edit.code"};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        SCOPED_TRACE(fields[i].name);
        const char* key = keys[i];
        // Starting from an empty text puts the cursor at 0 whatever the click position, so typing
        // "abc" leaves it at 3.
        state_set(key, "");
        Screen screen(fields[i].draw);
        screen.frame();
        screen.click(fields[i].click);
        screen.type("abc");
        ASSERT_EQ(state_get(key), "abc");
        // A reload from disk, or a teammate's version, between two frames.
        state_set(key, "reloaded");
        // Drawing alone must not write the field's old "abc" over the newly stored text.
        screen.frame();
        EXPECT_EQ(state_get(key), "reloaded");
        screen.type("x");
        // The cursor stays at offset 3 across the replacement, so the x lands between "rel" and
        // "oaded".
        EXPECT_EQ(state_get(key), "relxoaded");
    }
}

// The text that Escape restores has to move along with the store. After "first" is edited and
// "stored" arrives, going back to "first" would undo a change that did not come from this field.
TEST(InputsWhileEdited, EscapeGoesBackToTheStoredTextNotToTheTextBeforeIt) {
    state_set("t.escape", "first");
    Screen screen([] { input("t.escape", ""); });
    screen.frame();
    screen.click({40, 12});
    screen.type("!");
    state_set("t.escape", "stored");
    screen.frame();
    screen.type("?");
    // Only the presence of the question mark is checked, as its place depends on where the click
    // left the cursor. Without this check the test would also pass if the typing had never reached
    // the store.
    ASSERT_NE(state_get("t.escape").find('?'), std::string::npos);
    screen.key(ImGuiKey_Escape);
    EXPECT_EQ(state_get("t.escape"), "stored");
}

// ---- chat input ----

TEST(ChatInput, EnterSendsFromTheFocusedBoxOnly) {
    struct Case {
        const char* name;
        std::string text;
        bool focus;
        Modifiers modifiers;
        std::string sent;
        std::string kept;
        bool shortcut_after; // whether a shortcut asked after the box still sees the press
        bool busy = false;
    };
    // Taking the Enter and sending are separate: with only spaces or while busy, nothing is sent
    // and the text stays, yet the press is used up. Shift+Enter and an unfocused box leave the
    // press for a later shortcut.
    const Case cases[] = {
        {"trimmed message", "  hello \n", true, {}, "hello", "", false},
        {"only spaces", "   ", true, {}, "", "   ", false},
        {"shift for a new line", "hi", true, {.shift = true}, "", "hi\n", true},
        {"not focused", "hello", false, {}, "", "hello", true},
        {"busy: taken, nothing sent, kept as typed", "  hello \n", true, {}, "", "  hello \n", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state_set("t.chat", c.text);
        std::vector<Text> sent;
        bool enter_after = false;
        Screen screen([&] {
            // An empty answer means nothing was sent in this frame, so the list gathers real
            // messages over all frames and shows a double send.
            if (Text s = chat_input("t.chat", "Ask", c.busy); !s.empty())
                sent.push_back(s);
            // Has to be asked after the box, which gets the first chance at the Enter. The result
            // is gathered over frames because the press is seen in just some of them.
            enter_after |= shortcut("enter");
        });
        screen.frame();
        // A click right of the first line's end puts the cursor there.
        if (c.focus)
            screen.click({300, 16});
        screen.key(ImGuiKey_Enter, c.modifiers);
        EXPECT_EQ(sent.empty() ? Text() : sent.front(), c.sent);
        EXPECT_LE(sent.size(), 1u);
        EXPECT_EQ(state_get("t.chat"), c.kept);
        EXPECT_EQ(enter_after, c.shortcut_after);
    }
}

// ---- text dialog ----

struct DialogRun {
    std::string buffer;
    std::vector<DialogAnswer> answers; // one per frame
    ImRect cancel;                     // where the Cancel button was drawn
};

TEST(TextDialogBody, AnswersByTheKeysAndButtons) {
    DialogRun run;
    Screen screen([&] {
        run.answers.push_back(text_dialog_body("Name of the new file", run.buffer));
        // Reads the rect of the last item drawn, which is Cancel. Another widget between the
        // dialog body and this line would give the wrong rect.
        run.cancel = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    });
    screen.frame();
    screen.frame();
    for (DialogAnswer answer : run.answers)
        EXPECT_EQ(answer, DialogAnswer::None);

    // The field has the focus without a click.
    screen.type("notes.tq");
    EXPECT_EQ(run.buffer, "notes.tq");

    struct Case {
        const char* name;
        std::function<void()> act;
        DialogAnswer answer;
    };
    // Copied out before the cases run, since every later frame writes run.cancel again.
    const ImVec2 cancel = run.cancel.GetCenter();
    const ImVec2 ok(run.cancel.Min.x - 20, cancel.y); // OK comes first on the line, then Cancel
    // A click as a hand makes it: the release comes frames after the press.
    auto held_click = [&](ImVec2 at) {
        // The move gets a frame of its own, so the button is already hovered when the press
        // arrives.
        screen.frame({InputEvent::pointer_moved(at)});
        screen.frame({InputEvent::pointer_button(at, PointerButton::Primary, true)});
        screen.frame();
        screen.frame({InputEvent::pointer_button(at, PointerButton::Primary, false)});
    };
    const Case cases[] = {
        {"Enter in the field", [&] { screen.key(ImGuiKey_Enter); }, DialogAnswer::Ok},
        {"Escape while the field has the focus", [&] { screen.key(ImGuiKey_Escape); }, DialogAnswer::Cancel},
        {"click on OK", [&] { screen.click(ok); }, DialogAnswer::Ok},
        {"click on Cancel", [&] { screen.click(cancel); }, DialogAnswer::Cancel},
        {"OK held down over several frames", [&] { held_click(ok); }, DialogAnswer::Ok},
        {"Cancel held down over several frames", [&] { held_click(cancel); }, DialogAnswer::Cancel},
    };
    // All cases share one screen, and an answer does not close the dialog here, as the body is
    // drawn again each frame. The Escape case relies on the field still having the focus after the
    // Enter before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen.frame();
        // Drops the answers of the idle frame, so that only frames drawn by the action count.
        run.answers.clear();
        c.act();
        std::vector<DialogAnswer> given;
        for (DialogAnswer answer : run.answers)
            if (answer != DialogAnswer::None)
                given.push_back(answer);
        // Comparing the whole list demands exactly one answer per action: a held button that
        // answered in several frames would fail.
        EXPECT_EQ(given, std::vector<DialogAnswer>{c.answer});
    }
}

} // namespace
} // namespace tarq
