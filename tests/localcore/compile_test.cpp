// "/v1/compile" over HTTP: signed, its members required, the checker first, and a stand-in program
// for Linux that prints what the main file's print lines say, packed in a zip archive.
#include "tests/localcore/signed_client.h"
#include "tests/support/local_core.h"
#include "tests/support/support.h"

#include "runtime/base64_decode.h"
#include "runtime/http.h"
#include "runtime/json.h"

#include <gtest/gtest.h>

using namespace tarq;
using namespace localcore_test;

namespace {

std::string body_for(const std::string& main_text, const std::string& target = "linux") {
    // json_pair quotes the program text and the target, so they may hold quotes and line breaks.
    // The other members are fixed: app, pack and preview, with neither stamp nor publish.
    return "{\"files\":{" + json_pair("main.tq", main_text) + "},\"main\":\"main.tq\",\"app\":\"p\"," +
           json_pair("target", target) + ",\"pack\":\"zip\",\"preview\":true}";
}

// What the plain program prints when run, and how it ends.
tarq::testing::ChildResult run_plain(SignedClient& client, tarq::testing::LocalCore& core, const std::string& main) {
    // Asks for the script itself in place of an archive. It is posted directly before the compile
    // it is meant for.
    core.post("/test/compile_plain");
    HttpReply reply = client.post("/v1/compile", body_for(main));
    EXPECT_EQ(reply.status, 200u);
    // In plain form the script comes as base64 in "program", and "zip" is absent.
    EXPECT_FALSE(json_has(reply.body, "zip")) << reply.body;
    const std::string script = base64_decode_strict(json_text(reply.body, "program")).bytes;
    EXPECT_TRUE(script.starts_with("#!/bin/sh\n")) << script;
    // The script is handed to the shell as an argument, so no file has to be written or made
    // executable.
    return tarq::testing::run_child({"/bin/sh", "-c", script});
}

TEST(LocalCoreCompile, RefusesBodiesWithoutItsMembers) {
    tarq::testing::LocalCore& core = tarq::testing::process_local_core();
    SignedClient client(core);
    // Each object here breaks one rule. The six members files, main, app, target, pack and, for
    // each file, its text must be there with the right type, and pack must be "zip". A stamp must
    // be an object with a string app_id, and it needs a boolean publish beside it.
    const char* bodies[] = {
        R"({"main":"main.tq","app":"p","target":"linux","pack":"zip"})",
        R"({"files":{"main.tq":1},"main":"main.tq","app":"p","target":"linux","pack":"zip"})",
        R"({"files":{},"app":"p","target":"linux","pack":"zip"})",
        R"({"files":{},"main":"main.tq","target":"linux","pack":"zip"})",
        R"({"files":{},"main":"main.tq","app":"p","pack":"zip"})",
        R"({"files":{},"main":"main.tq","app":"p","target":"linux"})",
        R"({"files":{},"main":"main.tq","app":"p","target":"linux","pack":"tar"})",
        R"({"files":{},"main":"main.tq","app":7,"target":"linux","pack":"zip"})",
        R"({"files":{},"main":"main.tq","app":"p","target":"linux","pack":"zip","stamp":"x","publish":true})",
        R"({"files":{},"main":"main.tq","app":"p","target":"linux","pack":"zip","stamp":{"app_id":1},"publish":true})",
        R"({"files":{},"main":"main.tq","app":"p","target":"linux","pack":"zip","stamp":{"app_id":"i"}})",
        R"({"files":{},"main":"main.tq","app":"p","target":"linux","pack":"zip","stamp":{"app_id":"i"},"publish":"true"})",
        "[]",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        HttpReply reply = client.post("/v1/compile", body);
        EXPECT_EQ(reply.status, 400u);
        EXPECT_EQ(json_kind(reply.body, "error"), "string") << reply.body;
    }
    // This body is complete, so the 403 is for the missing signature alone.
    EXPECT_EQ(http_send(core.url() + "/v1/compile", body_for("fn main():\n    print(1)\n"), {}).status, 403u);
}

TEST(LocalCoreCompile, ProblemsAndOtherTargetsAreNotBuilt) {
    tarq::testing::LocalCore& core = tarq::testing::process_local_core();
    SignedClient client(core);
    // The print line lacks its closing bracket. The answer has the checker's wording and nothing
    // to download, since the sources are checked before anything is built.
    HttpReply broken = client.post("/v1/compile", body_for("fn main():\n    print(\"hi\"\n"));
    EXPECT_EQ(broken.body, R"({"ok":false,"messages":"main.tq:2: ( is not closed on this line"})");
    HttpReply windows = client.post("/v1/compile", body_for("fn main():\n    print(1)\n", "windows"));
    EXPECT_EQ(json_text(windows.body, "ok"), "false");
    // Only the quoted target name is looked for, so the rest of the message may be reworded
    // freely.
    EXPECT_NE(json_text(windows.body, "messages").find("\"windows\""), std::string::npos) << windows.body;
}

TEST(LocalCoreCompile, TheArchiveHoldsAnUnrelatedEntryThenTheDeflatedProgram) {
    tarq::testing::LocalCore& core = tarq::testing::process_local_core();
    SignedClient client(core);
    HttpReply reply = client.post("/v1/compile", body_for("fn main():\n    print(\"hi\")\n"));
    ASSERT_EQ(reply.status, 200u);
    EXPECT_EQ(json_text(reply.body, "ok"), "true");
    const std::string zip = base64_decode_strict(json_text(reply.body, "zip")).bytes;
    // These four bytes open a local file header in the zip format, so the archive starts directly
    // with its first entry.
    ASSERT_TRUE(zip.starts_with("PK\x03\x04"));
    // find gives the first match. The names also stand in the central directory, but that comes at
    // the end of a zip archive, so these positions belong to the entries themselves.
    const std::size_t readme = zip.find("README.txt"), program = zip.find("program");
    ASSERT_NE(readme, std::string::npos);
    ASSERT_NE(program, std::string::npos);
    EXPECT_LT(readme, program);
    // A local file header has 30 fixed bytes before the name, and the compression method stands at
    // offset 8, with 8 meaning deflate. With the name at byte 100, the header starts at 70 and the
    // method is read at 78.
    EXPECT_EQ(zip[program - 30 + 8], 8) << "the program is deflated";
    EXPECT_EQ(zip.find("printf"), std::string::npos) << "the script is not stored as it stands";
}

TEST(LocalCoreCompile, ProgramPrintsEachPrintLineSafely) {
    tarq::testing::LocalCore& core = tarq::testing::process_local_core();
    SignedClient client(core);
    // Strings and numbers print as they are, and any other argument prints as its source in angle
    // brackets: x * 2 gives <x * 2>. Commas inside strings, calls and lists do not split
    // arguments. Shell characters must come out literally. Only lines that start with print count,
    // so let y = print(1) adds nothing. The exit hook ends the run before print(2), while hooks
    // with unusable values, such as sleep $(x), are passed over.
    struct Case {
        const char* main;
        const char* out;
        const char* err;
        int code;
    } cases[] = {
        {"fn main():\n    print(\"hi\", 3, -2.5, x * 2)\n", "hi 3 -2.5 <x * 2>\n", "", 0},
        {"fn main():\n    print(\"a, b\", f(1, 2), [1, 2])\n", "a, b <f(1, 2)> <[1, 2]>\n", "", 0},
        {"fn main():\n    print(\"it's $(echo no) `echo no` \\\"q\\\" \\\\ \\n2\")\n",
         "it's $(echo no) `echo no` \"q\" \\ \n2\n", "", 0},
        {"fn main():\n    print()\n    let y = print(1)\n    # print(2)\n", "\n", "", 0},
        {"fn main():\n    print(1)\n    # stand-in: stderr it's $(bad)\n    # stand-in: exit 3\n    print(2)\n", "1\n",
         "it's $(bad)\n", 3},
        {"fn main():\n    # stand-in: sleep 0.1\n    # stand-in: sleep $(x)\n    # stand-in: exit ; ls\n    print(9)\n",
         "9\n", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.main);
        tarq::testing::ChildResult run = run_plain(client, core, c.main);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.exit_code, c.code);
    }
}

TEST(LocalCoreCompile, AStampedBuildAndTheTouchHook) {
    tarq::testing::LocalCore& core = tarq::testing::process_local_core();
    SignedClient client(core);
    // The accepted form of a stamped build: the stamp has a string app_id and comes with a boolean
    // publish. It also shows that preview may be left out.
    HttpReply reply = client.post(
        "/v1/compile", "{\"files\":{" + json_pair("main.tq", "fn main():\n    print(1)\n") +
                           R"(},"main":"main.tq","app":"p","target":"linux","pack":"zip","stamp":{"app_id":"i"},"publish":true})");
    EXPECT_EQ(reply.status, 200u) << reply.body;
    EXPECT_EQ(json_text(reply.body, "ok"), "true") << reply.body;

    tarq::testing::TempDir folder;
    core.post("/test/compile_plain");
    // The touch hook takes a plain file name. The three names with a slash or made of two dots
    // must be ignored, and the first tests an apostrophe and a space in the quoting.
    reply = client.post("/v1/compile", body_for("fn main():\n    # stand-in: touch it's here\n    # stand-in: touch ../up\n"
                                                "    # stand-in: touch a/b\n    # stand-in: touch ..\n    print(1)\n"));
    const std::string script = base64_decode_strict(json_text(reply.body, "program")).bytes;
    // The argument after the script becomes $0, so the folder's path needs no quoting of its own.
    // Put after "&& ", the script's #! line reads as a comment, and the shell carries the && on to
    // the next line, so the commands start in the folder.
    tarq::testing::ChildResult run = tarq::testing::run_child({"/bin/sh", "-c", "cd \"$0\" && " + script, folder.str()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The full listing is compared, so a file made by one of the ignored hooks would show here.
    EXPECT_EQ(tarq::testing::names_in(folder.path()), std::vector<std::string>{"it's here"});
}

} // namespace
