// The assistant card: engine tabs, the transcript with "Use in editor", the chat box, and the pop-out
// window's content around the same card.
// Sections: transcript cache · transcript · chat box · card · pop-out
#include "studio/ai/ai.h"

#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/state.h"
#include "runtime/text.h"
#include "runtime/window/automation.h"
#include "runtime/window/chat.h"
#include "runtime/window/icons.h"
#include "runtime/window/inputs.h"
#include "runtime/window/menus.h"
#include "runtime/window/panels.h"
#include "runtime/window/theme.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

#include <optional>
#include <vector>

namespace studio {

using namespace tarq;

namespace {

// ---- transcript cache ----

// One entry of "chat" as drawn, with the height it took when last drawn at `width`: entries out of
// view are passed over by that height instead of being laid out again.
struct ShownEntry {
    Text who;
    Text text;
    Text file; // the workspace-relative target "Use in editor" writes to; "" for none recorded
    bool failed = false; // its code did not pass Tarq's checks
    float width = -1;
    float height = 0;
};

// Parsed again only when "chat" changes: a long transcript is drawn every frame. An entry appended
// behind the others is parsed alone; any other change parses the list once, in one walk.
Text s_chat;
std::vector<ShownEntry> s_entries;

// The entries of a list of entry objects ("chat" or a tail of it), or nothing when it is no such list.
std::optional<std::vector<ShownEntry>> parse_entries(std::string_view list) {
    const Text text = "[" + Text(list) + "]";
    JsonDoc doc = json_open(text);
    if (!doc.valid() || doc.nodes.empty() || doc.nodes[0].code() != JsonCode::Array)
        return std::nullopt;
    std::vector<ShownEntry> entries;
    entries.reserve(doc.nodes[0].count);
    const auto member = [&](std::uint32_t item, std::string_view name) {
        return json_index_member_string(doc, text, item, name).value_or("");
    };
    std::uint32_t item = 1;
    for (std::uint32_t i = 0; i < doc.nodes[0].count; ++i, item = doc.nodes[item].next) {
        if (doc.nodes[item].code() != JsonCode::Object) {
            entries.emplace_back();
            continue;
        }
        entries.push_back({member(item, "who"), member(item, "text"), member(item, "file"), member(item, "failed") == "1"});
    }
    return entries;
}

std::vector<ShownEntry>& shown_entries() {
    const Text chat = state_get("chat");
    if (chat == s_chat)
        return s_entries;
    if (!s_chat.empty() && chat.size() > s_chat.size() + 1 && chat[s_chat.size()] == ',' && chat.starts_with(s_chat)) {
        if (auto added = parse_entries(std::string_view(chat).substr(s_chat.size() + 1))) {
            for (ShownEntry& entry : *added)
                s_entries.push_back(std::move(entry));
            s_chat = chat;
            return s_entries;
        }
    }
    std::vector<ShownEntry> entries = parse_entries(chat).value_or(std::vector<ShownEntry>{});
    // An entry that stayed as it was keeps its measured height.
    for (std::size_t i = 0; i < entries.size() && i < s_entries.size(); ++i) {
        if (s_entries[i].who == entries[i].who && s_entries[i].text == entries[i].text) {
            entries[i].width = s_entries[i].width;
            entries[i].height = s_entries[i].height;
        }
    }
    s_entries = std::move(entries);
    s_chat = chat;
    return s_entries;
}

// ---- transcript ----

constexpr ColourPair kYouFill{{22, 9, 1, 26}, {30, 16, 7, 30}};
constexpr ColourPair kErrorFill{{31, 8, 8, 36}, {31, 8, 8, 36}};
constexpr ColourPair kErrorName{{240, 110, 110}, {240, 110, 110}};
constexpr ColourPair kEngineName{{122, 162, 247}, {122, 162, 247}};

struct EntryLook {
    std::string_view name;
    ColourPair name_colour;
    FrameLook frame;
};

EntryLook entry_look(std::string_view who) {
    FrameLook frame{.margin_x = 12, .margin_y = 10, .rounding = 12};
    // Who is compared byte for byte: "You" is an engine's name here.
    if (who == "you") {
        frame.fill = theme_u32(kYouFill);
        frame.stroke_width = 0;
        return {"You", palette::kAccent, frame};
    }
    if (who == "error") {
        frame.fill = theme_u32(kErrorFill);
        frame.stroke = theme_u32(palette::kBorder);
        return {"Problem", kErrorName, frame};
    }
    if (who == "system") {
        frame.stroke_width = 0;
        return {"Tarq", palette::kTextDim, frame};
    }
    frame.fill = theme_u32(palette::kSurface);
    frame.stroke = theme_u32(palette::kBorder);
    return {who, kEngineName, frame};
}

constexpr float kEntryGap = 4;

// True when a box from `top` that high lies wholly outside what the window shows.
bool out_of_view(float top, float height) {
    const ImRect& clip = ImGui::GetCurrentWindow()->ClipRect;
    return top + height < clip.Min.y || top > clip.Max.y;
}

// Draws the entry, or only takes its place when its height is known and it is out of view. A UI
// script sees every entry: it taps what it finds, also below the fold.
bool entry_draw(ShownEntry& entry) {
    Ui& ui = current_ui();
    const float width = ui.available().GetWidth();
    const ImVec2 top = ui.cursor();
    if (entry.width == width && !window_scripted() && out_of_view(top.y, entry.height)) {
        ui_take_rect(ui, ImRect(top, top + ImVec2(width, entry.height)));
        ui.add_space(kEntryGap);
        return false;
    }
    const EntryLook look = entry_look(entry.who);
    bool use = false;
    // Only the model's own answers offer their code, and only code that passed or was never checked:
    // a block quoted in an error or a note was never meant for the editor.
    const bool offers_code = entry.who != "you" && entry.who != "system" && entry.who != "error" && !entry.failed;
    framed(look.frame, [&] {
        chat_message_body(look.name, theme_colour(look.name_colour), entry.text, entry.who, !offers_code, use);
        if (entry.failed)
            label_dim(icon("warning") + "  This code didn't pass Tarq's checks.");
    });
    entry.width = width;
    entry.height = ui.cursor().y - top.y - ui.spacing().y;
    ui.add_space(kEntryGap);
    return use;
}

} // namespace

void chat_transcript_draw() {
    std::vector<ShownEntry>& entries = shown_entries();
    const Text phase = state_get("ai.phase");

    std::optional<std::size_t> use;
    if (entries.empty()) {
        current_ui().add_space(20);
        heading("Assistant");
        label_dim("Ask for a program, a fix, or an explanation. Code it writes is checked by Tarq before you use it.");
        current_ui().add_space(8);
        label_dim("Try: \u201CMake a window with a button that counts clicks\u201D or \u201CWhy is my loop slow?\u201D");
    }
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entry_draw(entries[i]))
            use = i;
    if (!phase.empty()) {
        row_start_tall(); // the line's text centred on the spinner
        spinner();
        label_dim(ai_engine() + (phase == "asking" ? " is thinking\u2026" : " \u2014 checking with Tarq\u2026"));
        row_end();
    }

    // Copies: writing the file may toast, and nothing here may change the list being drawn.
    if (use) {
        const Text text = entries[*use].text, file = entries[*use].file;
        chat_use_in_editor(text, file);
    }
}

// The transcript keeps the card's margins inside its darker box, as the chat box below it does.
void chat_scroll_draw() {
    scroll("chat", [] { framed(FrameLook{.margin_x = 12, .margin_y = 10, .rounding = 0}, chat_transcript_draw); });
}

// ---- chat box ----

void chat_box_draw() {
    const bool busy = !state_get("ai.phase").empty();
    const Text hint = "Ask " + ai_engine() + " anything\u2026";

    const Text entered = chat_input("chat.box", hint, busy);
    row_start();
    label_small(icon("lock") + "  Enter to send  \u00B7  Shift+Enter for a new line");
    row_start_right();
    const bool send_clicked = button_primary(icon("send"));
    row_end();
    row_end();

    Text message = entered;
    if (message.empty() && send_clicked && !busy) {
        message = text_trim(state_get("chat.box"));
        if (!message.empty())
            state_set("chat.box", "");
    }
    if (!message.empty())
        chat_send(message);
}

// ---- card ----

void ai_card_draw() {
    const Text current = ai_engine();
    row_start();
    const Text chosen = segmented({"Claude", "GPT", "MCP", "Terminal AI"}, current);
    // At once: the rest of the card shows the chosen engine in this frame. A refusal has toasted.
    if (chosen != current)
        (void)ai_engine_switch(chosen);
    const Text engine = ai_engine();
    row_start_right();
    // Right to left: "New chat" at the end, the pop-out button before it.
    const bool fresh = engine != "Terminal AI" && icon_button(icon("plus"), "New chat");
    const bool pop = !ai_is_popped() && icon_button(icon("layout"), "Pop out into its own window \u2014 this card becomes Preview");
    row_end();
    row_end();
    if (fresh)
        ai_new_chat();
    if (pop)
        ai_pop_out();
    current_ui().add_space(6);

    if (engine == "Terminal AI") {
        terminal_ai_card_draw();
        return;
    }
    Text target = state_get("file");
    if (target.empty())
        target = state_get("proj");
    if (target.empty())
        target = "all projects";
    label_dim(icon("file") + "  Working on " + target);
    current_ui().add_space(4);
    bottom_panel("chat-input", 120, chat_box_draw);
    center_panel(chat_scroll_draw);
}

// ---- pop-out ----

void ai_popped_note_draw() {
    row_start();
    label_dim(icon("layout") + "  Popped out \u2014 the card in Studio shows Preview now");
    row_start_right();
    const bool back = icon_button(icon("arrow-right"), "Put the assistant back in Studio");
    row_end();
    row_end();
    if (back)
        state_set("ai.popped", "");
    ai_card_draw();
}

} // namespace studio
