// A window with the inputs bound to state keys, for the scripted tests: a field "name", a chat box
// "chat.box" and a code editor "code" below them. It prints on stdout, one line each:
//   "name=TEXT" and "chat.box=TEXT" whenever those keys change (line breaks written as \n),
//   "sent=TEXT" when the chat box sends,
//   "reloaded" when, the moment "name" holds "abc", it stores "reloaded" there itself (as a reload
//   from disk would, while the field is being edited).
// PROBE_CODE, when set, is the editor's text at the start.
#include "runtime/entry.h"
#include "runtime/state.h"
#include "runtime/window/script/app.h"
#include "runtime/window/editor/editor.h"
#include "runtime/window/inputs.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
std::string s_name = "\x01"; // no text the keys can hold: the first frame prints both
std::string s_chat = "\x01";
bool s_reloaded = false;

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void report(const char* key, std::string& last) {
    std::string now = tarq::state_get(key);
    if (now != last) {
        last = now;
        say(std::string(key) + "=" + escaped(now));
    }
}

void frame() {
    tarq::Text name = tarq::input("name", "");
    tarq::Text sent = tarq::chat_input("chat.box", "Ask anything");
    if (!sent.empty())
        say("sent=" + escaped(sent));
    tarq::code_input("code");

    report("name", s_name);
    report("chat.box", s_chat);
    if (name == "abc" && !s_reloaded) {
        s_reloaded = true;
        tarq::state_set("name", "reloaded");
        say("reloaded");
    }
}
} // namespace

void tarq_main() {
    if (const char* code = std::getenv("PROBE_CODE"))
        tarq::state_set("code", code);
    tarq::window_run("Inputs probe", frame);
}
