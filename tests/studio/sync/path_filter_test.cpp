// The sync path filter: every rule, with the characters and names a Windows teammate can't store.
#include "studio/sync/path_filter.h"

#include <gtest/gtest.h>
#include <string>

using studio::sync_path_allowed;

namespace {

TEST(SyncPathFilter, AllowsOnlyPathsEveryTeammateCanStore) {
    struct Case {
        std::string path;
        bool allowed;
    } cases[] = {
        // empty, absolute, "\" and ":"
        {"", false}, {"/main.tq", false}, {"a\\b.tq", false}, {"c:notes.md", false},
        // suffixes, in any letter case
        {"Main.TQ", true}, {"docs/Notes.Md", true}, {"plan.tqp", true}, {"a.txt", true}, {"t.csv", true},
        {"data.json", false}, {"logo.png", false}, {"main.tq.bak", false}, {"Makefile", false},
        {"board.gridline.json", true}, {"Board.GRIDLINE.Json", true}, {"b.gridline.json", true},
        {".gridline.json", false}, {"x/.gridline.json", false}, {"\xC3\xA9.gridline.json", true},
        // the desktop-app folder, at the top only; the Kelvin sign lower-cases to "k"
        {"Desktop App/readme.md", false}, {"desktop app/x/y.tq", false}, {"des\xE2\x84\xAAtop app/x.md", false},
        {"desktop apps/readme.md", true}, {"docs/desktop app/readme.md", true},
        // empty and dot parts
        {"a//b.tq", false}, {"a/./b.tq", false}, {"a/../b.tq", false}, {"sub/.hidden.md", false},
        {"notes/", false}, {"..md", false},
        // files for AI agents, as files and as folders
        {"CLAUDE.md", false}, {"docs/Agents.md", false}, {"TARQ_FOR_AI.md", false},
        {"claude.md/notes.txt", false}, {"mcp.json/x.tq", false}, {"Settings.Local.JSON/a.md", false},
        {"notes/agents.md.txt", true}, {"copilot-instructions.md", false},
        // reserved device names
        {"con.tq", false}, {"CON.txt", false}, {"con .tq", false}, {"aux.backup.md", false}, {"nul/x.tq", false},
        {"COM1.md", false}, {"lpt9.txt", false}, {"com0.tq", true}, {"com10.tq", true}, {"console.tq", true},
        {"lpt.md", true},
        // characters Windows refuses, and ones that would break the sync file's lines
        {"a<b.tq", false}, {"a>b.tq", false}, {"say \"hi\".md", false}, {"a|b.tq", false}, {"why?.md", false},
        {"star*.md", false}, {"tab\there.md", false}, {"line\nfeed.md", false}, {"cr\r.md", false},
        {std::string("nul\0.md", 7), false}, {"del\x7F.md", false}, {"\x1F.md", false},
        // a part ending in "." or a blank: Windows drops it and two names become one
        {"notes./a.md", false}, {"notes /a.md", false}, {"a.md ", false}, {"a.md.", false}, {"ok . /b.md", false},
        {"some notes/a b.md", true},
        // not UTF-8
        {"\xFF.md", false}, {"bad\xC3/a.md", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(sync_path_allowed(c.path), c.allowed);
    }
}

} // namespace
