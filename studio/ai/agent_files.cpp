// The files that AI command-line tools read in the workspace root: the language guide, Claude Code's
// permission list, the workspace instructions for Claude Code, Codex and Gemini, and the clean-up of
// two files older Studios left in the root.
#include "studio/ai/ai.h"

#include "runtime/files.h"
#include "runtime/paths.h"

namespace studio {

using namespace tarq;

namespace {

constexpr std::string_view kMarker = "# Tarq Studio workspace";

// Claude Code's permission list, and the older one (without the two shell rules for the key files)
// that an earlier Studio wrote, which is replaced only when the file is exactly that.
constexpr std::string_view kPermissionsHead = "{\n"
                                              "  \"permissions\": {\n"
                                              "    \"deny\": [\n"
                                              "      \"Edit(/.tarq/**)\",\n"
                                              "      \"Edit(/**/.tarq/**)\",\n"
                                              "      \"Edit(/.claude/**)\",\n"
                                              "      \"Read(~/.config/tarq/**)\",\n";
constexpr std::string_view kPermissionsKeys = "      \"Bash(*.config/tarq*)\",\n"
                                              "      \"Bash(*tarq/keys*)\",\n";
constexpr std::string_view kPermissionsTail = "      \"Read(~/.ssh/**)\",\n"
                                              "      \"Bash(ln:*)\"\n"
                                              "    ]\n"
                                              "  }\n"
                                              "}\n";

constexpr std::string_view kInstructions =
    "# Tarq Studio workspace\n"
    "Each folder here is a Tarq project (the program starts in its main.tq).\n"
    "- BEFORE EVERY REQUEST read .tarq/focus.md: it says which project, folder and file the user has selected in "
    "Tarq Studio right now. Unless they name another one, that is the project they mean \u2014 work only inside "
    "it.\n"
    "- Read .tarq/TARQ_FOR_AI.md first and write Tarq only (.tq files, and .tqp pages).\n"
    "- You can't build or check Tarq programs yourself, but Tarq Studio re-checks the selected project "
    "automatically about 10 seconds after any .tq file changes and writes the result to <project>/.tarq/problems.md. "
    "After every change, wait ~10 s and read it; keep fixing until it says None. The user runs the program with "
    "Preview.\n"
    "- Share what you learn so Tarq improves for everyone: whenever Tarq lacks something you needed, you had to "
    "invent a workaround, you found what makes an app faster or lighter, or an error message/the guide misled you, "
    "write ONE short new file into .tarq-learned/ (e.g. .tarq-learned/sort-two-keys.md): a title line, what "
    "happened, a minimal Tarq example, and \u2014 for a missing feature \u2014 a ```proposal block (name, inputs, "
    "output, one test). Tarq Studio sends these to Tarq's advancer, which adopts what passes every test. Never put "
    "secrets or the user's private data in them.\n"
    "- Never edit anything in .tarq folders (only read them), and never touch anything outside this folder "
    "(.tarq-learned/ is the one place you may add files outside a project).\n";

// The first failure of a call; later ones are not shown beside it.
struct Failures {
    Text first;
    void note(Text failure) {
        if (first.empty())
            first = std::move(failure);
    }
};

// A folder of the root made when missing; false, with the reason noted, when it is a link (an agent
// or a stranger could point it anywhere) or cannot be made.
bool folder_ready(std::string_view name, Failures& failures) {
    if (!path_free_of_links(name)) {
        failures.note("\"" + Text(name) + "\" in the workspace is a link; Studio writes nothing through it");
        return false;
    }
    Text failure = try_make_dir(path_resolve(name));
    failures.note(failure);
    return failure.empty();
}

// The user's own file at the path stays: it is written only when missing or when Studio wrote it.
void write_unless_the_users(const Text& path, std::string_view text, Failures& failures) {
    if (path_exists(path) && !text_contains(file_read_text(path), kMarker))
        return;
    failures.note(try_file_write(path, text));
}

} // namespace

Text ai_workspace_files_write() {
    Failures failures;
    const bool meta = folder_ready(".tarq", failures);
    const bool claude = folder_ready(".claude", failures);

    if (meta)
        failures.note(try_file_write(path_resolve(".tarq/TARQ_FOR_AI.md"), language_guide_wait()));

    // Older Studios wrote these into the root, where every tool would read them as its own.
    const Text old_claude = path_resolve("CLAUDE.md");
    if (path_exists(old_claude) && text_contains(file_read_text(old_claude), "Tarq Studio workspace"))
        file_delete(old_claude);
    const Text old_guide = path_resolve("TARQ_FOR_AI.md");
    if (path_exists(old_guide))
        file_delete(old_guide);

    if (claude) {
        const Text settings = path_resolve(".claude/settings.json");
        const bool older = file_read_text(settings) == Text(kPermissionsHead) + Text(kPermissionsTail);
        if (!path_exists(settings) || older)
            failures.note(
                try_file_write(settings, Text(kPermissionsHead) + Text(kPermissionsKeys) + Text(kPermissionsTail)));
    }

    const Text instructions = Text(kInstructions) + ai_dev_mode_instructions();
    if (claude)
        write_unless_the_users(path_resolve(".claude/CLAUDE.md"), instructions, failures);
    write_unless_the_users(path_resolve("AGENTS.md"), instructions, failures);
    write_unless_the_users(path_resolve("GEMINI.md"), instructions, failures);
    return failures.first;
}

} // namespace studio
