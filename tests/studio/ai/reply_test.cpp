// The reply step against the chat-model stand-in and a real local Core: fenced blocks, answers of
// both APIs, pauses, failures, the check-and-fix loop with its lessons and bug reports, and where an
// answer's code is checked.
#include "studio/ai/ai.h"

#include "tests/studio/ai/ai_fixture.h"

#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/icons.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace studio;
using namespace tarq::testing;
using tarq::json_quote;
using tarq::state_get;
using tarq::state_set;

namespace {

// ---- code_blocks_extract ----

TEST(CodeBlocksExtract, TakesTheFirstBlockWhoseTagLineIsExactlyTheTag) {
    // The opening fence may stand in the middle of a line, but the rest of that line must be the
    // tag exactly: a trailing blank, a carriage return or capitals make it another tag. The block
    // ends in one newline whether or not the closing fence has its own line, so "A\nB```" gives
    // "A\nB\n". An empty block gives "\n" and a missing one an empty text, which keeps the two
    // apart. A block that is never closed runs to the end of the text.
    struct Case {
        const char* text;
        const char* lang;
        const char* block;
    } cases[] = {
        {"```tq\nA\nB\n```", "tq", "A\nB\n"},            // as it stands: no empty line added
        {"```tq\nA\nB```", "tq", "A\nB\n"},
        {"see\n```tq\n```", "tq", "\n"},
        {"```tqp\n# Page\n```", "tq", ""},
        {"```tqp\n# Page\n```", "tqp", "# Page\n"},
        {"```tqp\nP\n```\n```tq\nC\n```", "tq", "C\n"},
        {"```tq \nA\n```", "tq", ""},
        {"```tq\r\nA\n```", "tq", ""},
        {"```TQ\nA\n```", "tq", ""},
        {"```tq\nfirst\n```\n```tq\nsecond\n```", "tq", "first\n"},
        {"```tq \nA\n```\n```tq\nB\n```", "tq", "B\n"},
        {"text ```tq\nopen to the end", "tq", "open to the end\n"},
        {"```python\nx\n``` between ```tq\nC\n```", "tq", "C\n"},
        {"outside tq\nA ```x\n```", "tq", ""},         // the piece between blocks is not a block
        {"```tq", "tq", ""},
        {"no fences at all", "tq", ""},
        {"```proposal\nA new built-in\n```", "proposal", "A new built-in\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(code_blocks_extract(c.text, c.lang), c.block);
    }
}

// ---- the step ----

constexpr const char* kGood = "fn main():\n    print(\"hi\")\n";
// The line for passing code is put together from this text, the number of rounds if there were
// any, kUse, the file's name and a full stop. The page offer uses kUse in the same way.
constexpr const char* kPass = "\u2713 This code passes Tarq's checks";
constexpr const char* kUse = ". Press \u201CUse in editor\u201D to put it in ";
constexpr const char* kLesson =
    "Compiler errors an AI hit and then fixed. Use them to make the guide or the error messages clearer.";
constexpr const char* kBug = "An AI failed 3 rounds on this. Either the guide is unclear or Tarq lacks something.";

// Code the local Core's checker reports with the problem "main.tq:2: <problem>".
std::string failing(const std::string& problem) {
    // This is kGood with one comment line added, and the place of that line gives the 2 in
    // "main.tq:2:".
    return "fn main():\n    # stand-in: error " + problem + "\n    print(\"hi\")\n";
}
std::string answer_with(const std::string& code) { return "Here it is:\n" + fake_ai::fenced("tq", code); }
// What code_blocks_extract gives for the block of answer_with(code).
std::string extracted(const std::string& code) { return code; }

// One transcript entry as the tests compare it. The file is empty when the entry has none, so
// whole transcripts can be compared with ==.
struct Entry {
    std::string who, text, file;
    bool operator==(const Entry&) const = default;
};
// GoogleTest finds this operator and uses it to print entries; without it a mismatch would be
// shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << "{" << e.who << " | " << e.text << " | " << e.file << "}";
}

// Starts each test signed in, with keys for both model services and hello/main.tq open. A test
// queues the model's answers on fake(), sends a message, runs the step until idle and then reads
// the transcript, the state and what the model service and the Core received.
class ReplyStep : public AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        sign_in("ada@example.com");
        tarq::keychain_set("claude_key", "sk-ant");
        tarq::keychain_set("openai_key", "sk-oa");
        // With a guide already there no test has to wait for one, and no guide request goes to the
        // Core.
        state_set("guide", "G");
        state_set("override.path", "");
        // Lifts a forced answer that an earlier test may have left unused; it would otherwise hit
        // the first matching request here.
        core().post("/test/unforce", "{}");
        core().clear_log();
        core().post("/test/clear_advances");
        workspace().write("hello/main.tq", kGood);
        state_set("proj", "hello");
        state_set("file", "hello/main.tq");
    }
    void TearDown() override {
        // Reports to the Core are sent as background jobs. They have to end here, or one could
        // arrive after the next test has cleared the Core's records.
        drain();
        AiTest::TearDown();
    }

    // Runs the step, frame after frame, until the assistant is idle again; false after 30 s.
    static bool settle() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!state_get("ai.phase").empty() && std::chrono::steady_clock::now() < until) {
            ai_reply_step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The loop also ends when the time is up, so the phase is read once more to tell the two
        // apart.
        return state_get("ai.phase").empty();
    }
    // Waits for every job, the advances' included, to finish.
    static void drain() {
        // Waits about ten seconds at the most, then goes on without reporting it.
        for (int i = 0; i < 1000 && tarq::job_any_pending(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    static std::vector<Entry> entries() {
        // The transcript is kept as JSON objects with commas between them and no brackets around
        // them. Adding the brackets makes it an array, and an empty transcript becomes an empty
        // one.
        const std::string list = "[" + state_get("chat") + "]";
        std::vector<Entry> out;
        for (std::int64_t i = 0; i < tarq::json_len(list, ""); ++i) {
            const std::string at = "[" + std::to_string(i) + "]";
            out.push_back({tarq::json_text(list, at + ".who"), tarq::json_text(list, at + ".text"),
                           tarq::json_string_or(list, at + ".file", "")});
        }
        return out;
    }
    // The bodies come in the order of the requests and reach back to the last clear_log, so a test
    // that loops has to clear the log between its cases.
    static std::vector<std::string> check_bodies() {
        std::vector<std::string> bodies;
        for (const auto& request : core().received())
            if (request.path == "/v1/check")
                bodies.push_back(request.body);
        return bodies;
    }
    // The advance items the Core received, once every job has finished.
    static std::vector<std::string> advances() {
        // A report still on its way would be missing from the Core's answer.
        drain();
        const std::string answer = core().post("/test/advances");
        std::vector<std::string> items;
        for (std::int64_t i = 0; i < tarq::json_len(answer, "items"); ++i)
            items.push_back(tarq::json_text(answer, "items[" + std::to_string(i) + "].item"));
        return items;
    }
    static std::string item(const char* kind, const std::string& title, const std::string& text,
                            const std::string& code, const std::string& errors) {
        // The expected item goes through json_text just as the received one does, so both sides
        // are compared in the same form.
        return tarq::json_text("{" + tarq::json_pair("kind", kind) + "," + tarq::json_pair("title", title) + ","
                                   + tarq::json_pair("text", text) + "," + tarq::json_pair("code", code) + ","
                                   + tarq::json_pair("errors", errors) + ",\"shared_context\":false,\"mcp\":false}",
                               "");
    }
    // The files come as ready-made JSON members. The main file stays main.tq even when the answer
    // changes another file.
    static std::string check_body(const std::string& files) {
        return "{\"files\":{" + files + "},\"main\":\"main.tq\"}";
    }
};

TEST_F(ReplyStep, CodeThatPassesIsMarkedWithTheRoundsItTookAndALessonOnlyAfterAFix) {
    // The number of rounds is the number of failing answers before the good one. With 2, the model
    // is asked three times and the Core checks three times.
    for (int rounds = 0; rounds <= 2; ++rounds) {
        SCOPED_TRACE(rounds);
        // Both the transcript and the conversation start empty, because their entries are counted
        // from the first one below.
        state_set("chat", "");
        state_set("ai.msgs", "");
        core().post("/test/clear_advances");
        std::vector<std::string> codes;
        for (int i = 0; i < rounds; ++i)
            codes.push_back(failing("problem " + std::to_string(i + 1)));
        codes.push_back(kGood);
        for (const auto& code : codes)
            fake().push_claude({.body = fake_ai::claude_text(answer_with(code))});
        chat_send("make it say hi");
        ASSERT_TRUE(settle());

        std::vector<Entry> expected = {{"you", "make it say hi", ""}};
        std::string errors;
        for (int i = 0; i < rounds; ++i) {
            const std::string n = std::to_string(i + 1);
            expected.push_back({"Claude", answer_with(codes[i]), "hello/main.tq"});
            expected.push_back({"system", "Tarq found a problem \u2014 Claude is fixing it (round " + n + " of 3)\u2026", ""});
            // Each failed round adds its own section, so after two rounds the text holds both
            // problems in order.
            errors += "\n--- round " + n + "\nmain.tq:2: problem " + n;
        }
        expected.push_back({"Claude", answer_with(kGood), "hello/main.tq"});
        // Indexed by the number of rounds: no remark for none, and the singular for one.
        const char* fixed[] = {"", " (fixed in 1 round)", " (fixed in 2 rounds)"};
        expected.push_back({"system", std::string(kPass) + fixed[rounds] + kUse + "main.tq.", ""});
        EXPECT_EQ(entries(), expected);
        // Only fix rounds are counted, so an answer that passes at once leaves this at 0.
        EXPECT_EQ(state_get("ai.tries"), std::to_string(rounds));
        EXPECT_EQ(state_get("ai.errors"), errors);
        EXPECT_EQ(state_get("ai.code"), extracted(kGood));
        // This path is relative to the project, while the file of a transcript entry includes the
        // project's folder.
        EXPECT_EQ(state_get("override.path"), "main.tq");

        const auto bodies = check_bodies();
        // Every answer with code is checked once, the failing ones included.
        ASSERT_EQ(bodies.size(), codes.size());
        for (std::size_t i = 0; i < codes.size(); ++i)
            EXPECT_EQ(bodies[i], check_body(tarq::json_pair("main.tq", extracted(codes[i]))));
        core().clear_log();

        // Each fix round goes back to the model as a user message after the answer it is about.
        const auto requests = fake().requests();
        ASSERT_EQ(requests.size(), codes.size());
        const auto messages = tarq::json_texts(requests.back().body, "messages");
        // The conversation is the user's message plus an answer and a report for each round. With
        // 2 rounds that makes 5 messages, with the answers at 1 and 3 and the reports at 2 and 4.
        ASSERT_EQ(messages.size(), 1 + 2 * std::size_t(rounds));
        for (int i = 0; i < rounds; ++i) {
            EXPECT_EQ(messages[1 + 2 * i], ai_message_json("assistant", answer_with(codes[i])));
            EXPECT_EQ(messages[2 + 2 * i],
                      ai_message_json("user", "Tarq reported:\nmain.tq:2: problem " + std::to_string(i + 1)
                                                  + "\nFix it and send the complete file again in one ```tq block."));
        }
        // Forgets the requests seen so far; the next turn of the loop compares their number with
        // its own answers.
        fake().reset();

        // A lesson needs something that went wrong and was then fixed. It carries the code that
        // passed in the end, with the problems of all rounds before it.
        const auto sent = advances();
        if (rounds == 0)
            EXPECT_TRUE(sent.empty());
        else
            EXPECT_EQ(sent, std::vector<std::string>{item("lesson", "make it say hi", kLesson, extracted(kGood), errors)});
    }
}

TEST_F(ReplyStep, FourFailingAnswersUseThreeRoundsThenGiveUpWithABugReport) {
    // Four answers are needed to use up three rounds: the first one and one for each round.
    for (int i = 1; i <= 4; ++i)
        fake().push_claude({.body = fake_ai::claude_text(answer_with(failing("problem " + std::to_string(i))))});
    chat_send("make it say hi");
    ASSERT_TRUE(settle());
    const auto all = entries();
    // One message from the user and four pairs. Answer i stands at 2i - 1 and its system line at
    // 2i; the fourth pair ends with the error entry instead.
    ASSERT_EQ(all.size(), 1u + 4 * 2);
    std::string errors;
    for (int i = 1; i <= 4; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(all[2 * i - 1].who, "Claude");
        if (i < 4) {
            EXPECT_EQ(all[2 * i], (Entry{"system", "Tarq found a problem \u2014 Claude is fixing it (round " + n + " of 3)\u2026", ""}));
        }
        // The fourth failure is recorded like the others, although no round follows it.
        errors += "\n--- round " + n + "\nmain.tq:2: problem " + n;
    }
    EXPECT_EQ(all.back(), (Entry{"error", "Tarq still finds problems after 3 rounds:\nmain.tq:2: problem 4", ""}));
    // The count stays at 3 because the fourth failure starts no new round.
    EXPECT_EQ(state_get("ai.tries"), "3");
    EXPECT_EQ(check_bodies().size(), 4u);
    EXPECT_EQ(fake().requests().size(), 4u);
    // The bug report carries the last failing code and the problems of all four answers.
    EXPECT_EQ(advances(), std::vector<std::string>{item("bug", "make it say hi", kBug,
                                                        extracted(failing("problem 4")), errors)});
}

TEST_F(ReplyStep, APausedAnswerIsContinuedFiveTimesWithItsBlocksAndTheSixthPauseIsTheAnswer) {
    // Each paused answer has three blocks: a text, a tool call and the result of that call. The
    // text contains quotes and an accent, so a block that was decoded and written anew carelessly
    // would differ.
    std::vector<std::vector<std::string>> paused;
    for (int i = 0; i < 6; ++i) {
        const std::string n = std::to_string(i);
        paused.push_back({fake_ai::text_block("part " + n + " \"quoted\" \u00e9"),
                          fake_ai::server_tool_use_block("srv_" + n, "query " + n),
                          fake_ai::server_tool_result_block("srv_" + n)});
        // All six queued answers are pauses: one for the message itself and one for each of the
        // five continuations.
        fake().push_claude({.body = fake_ai::claude_pause_turn(paused.back())});
    }
    chat_send("search the web");
    ASSERT_TRUE(settle());
    const auto requests = fake().requests();
    ASSERT_EQ(requests.size(), 6u);
    for (std::size_t k = 1; k < requests.size(); ++k) {
        SCOPED_TRACE(k);
        const auto messages = tarq::json_texts(requests[k].body, "messages");
        // Each pause adds one assistant message, so request k carries the user's message and k
        // paused answers; the last request, with k = 5, has 6.
        ASSERT_EQ(messages.size(), 1 + k);
        std::string blocks;
        // The blocks are joined as the JSON they arrived in, since the model has to get its own
        // blocks back unchanged.
        for (const auto& block : paused[k - 1])
            blocks += (blocks.empty() ? "" : ",") + block;
        EXPECT_EQ(messages.back(), "{\"role\":\"assistant\",\"content\":[" + blocks + "]}");
    }
    // Only the text of the sixth answer is shown. Parts 0 to 4 went back to the model and never
    // became entries.
    EXPECT_EQ(entries(), (std::vector<Entry>{{"you", "search the web", ""},
                                             {"Claude", "part 5 \"quoted\" \u00e9", ""}}));
    // The count returns to 0, so the next message again has all its continuations.
    EXPECT_EQ(state_get("ai.pauses"), "0");
}

TEST_F(ReplyStep, FailuresOfTheModelServiceAreOneErrorEntryAndTheConversationKeepsOnlyTheMessage) {
    struct Case {
        const char* name;
        FakeAiReply reply; // status 0: no answer at all
        std::string text;
    } cases[] = {
        {"refusal", {.body = fake_ai::claude_refusal()}, "Claude declined this request."},
        {"401", {.status = 401, .body = fake_ai::claude_error("authentication_error", "invalid x-api-key")},
         "The AI service answered 401: invalid x-api-key"},
        {"500 page", {.status = 500, .body = "<html>down</html>"}, "The AI service answered 500"},
        {"429 odd message", {.status = 429, .body = R"({"error":{"message":7}})"}, "The AI service answered 429"},
        {"no answer", {.status = 0, .body = ""}, "The AI service answered 0 (couldn't connect)"},
        {"a 200 cut short", {.body = fake_ai::claude_texts({"A long answer"}), .drop_after = 20},
         "The AI service answered 0 (the connection was cut)"},
        {"larger than 8 MiB", {.body = fake_ai::claude_texts({std::string(9 << 20, 'a')})},
         "The AI service answered 0 (the answer was too large)"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        state_set("chat", "");
        state_set("ai.msgs", "");
        if (c.reply.status == 0 && c.reply.body.empty()) {
            state_set("ai.pauses", "2");
            state_set("ai.phase", "asking");
            tarq::job_start_http("ai", closed_loopback_url() + "/v1/messages", "{}", {});
        } else {
            fake().push_claude(c.reply);
            chat_send("hi");
        }
        ASSERT_TRUE(settle());
        const auto all = entries();
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.back(), (Entry{"error", c.text, ""}));
        // False only for the closed port, where chat_send was not called. That case has no user
        // entry and no message in the conversation, just the error.
        const bool sent = c.reply.status != 0 || c.reply.drop_after || !c.reply.body.empty();
        EXPECT_EQ(all.size(), sent ? 2u : 1u);
        // Neither the failed answer nor its error text joins the conversation, so it holds the
        // user's message and nothing more.
        EXPECT_EQ(tarq::json_len("[" + state_get("ai.msgs") + "]", ""), sent ? 1 : 0);
        EXPECT_EQ(state_get("ai.pauses"), "0");
    }
    // None of these failures may get as far as a code check.
    EXPECT_TRUE(check_bodies().empty());
}

TEST_F(ReplyStep, TheAnswerTextIsReadFromEitherApiAndAnAnswerWithoutTextIsAnError) {
    constexpr const char* no_text = "The AI service sent an answer without any text.";
    constexpr const char* unreadable = "The AI service sent an answer Studio can't read.";
    // For Claude, the texts of all blocks of type "text" are joined with nothing between them, so
    // "A" and "B" give "AB". Odd blocks are passed over without spoiling the rest: a number, a
    // null, a missing type or a text that is not a string. JSON without any usable text gives one
    // error, and a body that is not JSON gives the other.
    struct Case {
        const char* engine;
        std::string body;
        std::string answer; // empty: an error entry instead
        const char* error = "";
    } cases[] = {
        {"Claude", fake_ai::claude_texts({"A", "B"}), "AB"},
        {"Claude",
         fake_ai::claude_message({R"({"type":"text","text":5})", R"({"type":7,"text":"no"})", R"({"text":"no"})",
                                  fake_ai::mcp_tool_result_block("t", "no"), fake_ai::text_block("A"), "3", "null",
                                  fake_ai::text_block("B")}),
         "AB"},
        {"Claude", R"({"content":{"type":"text","text":"no"},"stop_reason":"end_turn"})", "", no_text},
        {"Claude", fake_ai::claude_texts({" \n "}), "", no_text},
        {"Claude", "not json", "", unreadable},
        {"GPT", fake_ai::gpt_text("Hello \"you\""), "Hello \"you\""},
        {"GPT", fake_ai::gpt_text(std::nullopt), "", no_text},
        {"GPT", R"({"choices":[{"message":{"content":["a"]}}]})", "", no_text},
        {"GPT", R"({"choices":[]})", "", no_text},
        {"GPT", fake_ai::claude_text("a Claude shape"), "", no_text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        state_set("chat", "");
        state_set("ai.msgs", "");
        state_set("ai.engine", c.engine);
        // The engine decides both which service is asked and which shape is expected, so a
        // Claude-shaped body from the GPT side counts as having no text.
        if (std::string_view(c.engine) == "GPT")
            fake().push_gpt({.body = c.body});
        else
            fake().push_claude({.body = c.body});
        chat_send("hi");
        ASSERT_TRUE(settle());
        const std::string messages = "[" + state_get("ai.msgs") + "]";
        if (c.answer.empty()) {
            // Nothing empty joins the conversation: the next request would be refused for it.
            EXPECT_EQ(entries(), (std::vector<Entry>{{"you", "hi", ""}, {"error", c.error, ""}}));
            EXPECT_EQ(tarq::json_len(messages, ""), 1);
            continue;
        }
        EXPECT_EQ(entries(), (std::vector<Entry>{{"you", "hi", ""}, {c.engine, c.answer, ""}}));
        // The joined text is what goes into the conversation, not the blocks it came from.
        EXPECT_EQ(tarq::json_texts(messages, "").back(), ai_message_json("assistant", c.answer));
    }
}

TEST_F(ReplyStep, TheMcpToolsLineNamesEachCallWithFallbacksForMissingNames) {
    workspace().write(".tarq/mcp.txt", "github\thttps://gh.example/mcp\n");
    state_set("ai.engine", "MCP");
    // Three calls: one with both names, one whose names are a number and a null, and one without
    // names. The last two are both listed as mcp/tool, so calls are neither dropped nor merged.
    // The tool's result adds nothing to the line.
    fake().push_claude({.body = fake_ai::claude_message({
                            fake_ai::mcp_tool_use_block("t1", "github", "search_issues"),
                            fake_ai::mcp_tool_result_block("t1", "3 issues"),
                            R"({"type":"mcp_tool_use","id":"t2","server_name":7,"name":null,"input":{}})",
                            R"({"type":"mcp_tool_use","id":"t3"})",
                            fake_ai::text_block("Found three."),
                        })});
    chat_send("what is open?");
    ASSERT_TRUE(settle());
    EXPECT_EQ(entries(), (std::vector<Entry>{
                             {"you", "what is open?", ""},
                             {"MCP", "Found three.", ""},
                             {"system", tarq::icon("plug") + "  Claude used MCP tools: github/search_issues, mcp/tool, mcp/tool", ""},
                         }));
    // No tools, no line.
    state_set("chat", "");
    fake().push_claude({.body = fake_ai::claude_text("Nothing to look up.")});
    chat_send("hi");
    ASSERT_TRUE(settle());
    // Just the message and the answer.
    EXPECT_EQ(entries().size(), 2u);
}

TEST_F(ReplyStep, APageIsOfferedForTheOpenPageOnlyAndIsNotChecked) {
    workspace().write("hello/Notes.tqp", "# Notes\n");
    // The block has the page tag and not the code tag, which is what sends the answer down the
    // page's path.
    const std::string answer = "A page:\n" + fake_ai::fenced("tqp", "# Plan\n- [ ] ship\n");
    // The page can only go to an open page. With a code file open, or nothing at all, the answer's
    // entry names no file and the offer asks the user to open a page.
    struct Case {
        const char* file;
        Entry offer;
        const char* entry_file;
    } cases[] = {
        {"hello/Notes.tqp", {"system", std::string("\u2713 Page ready") + kUse + "Notes.tqp.", ""}, "hello/Notes.tqp"},
        {"hello/main.tq",
         {"system", "\u2713 Page ready, but no page is open to take it. Open the page it is for and ask again.", ""},
         ""},
        {"", {"system", "\u2713 Page ready, but no page is open to take it. Open the page it is for and ask again.", ""},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        state_set("chat", "");
        state_set("file", c.file);
        fake().push_claude({.body = fake_ai::claude_text(answer)});
        chat_send("plan it");
        ASSERT_TRUE(settle());
        EXPECT_EQ(entries(), (std::vector<Entry>{{"you", "plan it", ""}, {"Claude", answer, c.entry_file}, c.offer}));
        // The page's text is kept even when there is no page open to take it.
        EXPECT_EQ(state_get("ai.code"), "# Plan\n- [ ] ship\n");
    }
    // The Core's checker is for code, so none of the three cases may have called it.
    EXPECT_TRUE(check_bodies().empty());
}

TEST_F(ReplyStep, TheCodeIsCheckedAsTheFileOfTheRequestInTheProjectOfTheRequest) {
    workspace().write("hello/Notes.tqp", "# Notes\n");
    workspace().write("other/main.tq", "fn main():\n    print(\"other\")\n");
    workspace().write("a/main.tq", kGood);
    // The project's name comes up again further down the path. Taking off the project must remove
    // only the leading "a/", which leaves lib/a/x.tq and not x.tq.
    workspace().write("a/lib/a/x.tq", "let x = 1\n");
    const std::string code = "fn main():\n    print(\"changed\")\n";
    // The answer replaces the file that was open, and the project's other code is sent along with
    // it: for new.tq the check holds the saved main.tq and the new file. An open page, or no open
    // file, makes main.tq the target.
    struct Case {
        const char* file;
        const char* proj;          // the current project when the answer arrives
        std::string files;         // the members of the check's "files"
        const char* target;        // the answer entry's "file"
        const char* override_path;
    } cases[] = {
        {"hello/main.tq", "hello", tarq::json_pair("main.tq", extracted(code)), "hello/main.tq", "main.tq"},
        {"hello/Notes.tqp", "hello", tarq::json_pair("main.tq", extracted(code)), "hello/main.tq", "main.tq"},
        {"", "hello", tarq::json_pair("main.tq", extracted(code)), "hello/main.tq", "main.tq"},
        {"hello/main.tq", "other", tarq::json_pair("main.tq", extracted(code)), "hello/main.tq", "main.tq"},
        {"hello/new.tq", "hello", tarq::json_pair("main.tq", kGood) + "," + tarq::json_pair("new.tq", extracted(code)),
         "hello/new.tq", "new.tq"},
        {"a/lib/a/x.tq", "a", tarq::json_pair("lib/a/x.tq", extracted(code)) + "," + tarq::json_pair("main.tq", kGood),
         "a/lib/a/x.tq", "lib/a/x.tq"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " / " + c.proj);
        state_set("chat", "");
        core().clear_log();
        state_set("file", c.file);
        // The project is the part of the path before the first slash; the case without a file
        // falls back to hello.
        state_set("proj", *c.file ? std::string(c.file).substr(0, std::string(c.file).find('/')) : "hello");
        fake().push_claude({.body = fake_ai::claude_text(answer_with(code))});
        chat_send("change x");
        state_set("proj", c.proj); // the user moves on while the model thinks
        ASSERT_TRUE(settle());
        EXPECT_EQ(check_bodies(), std::vector<std::string>{check_body(c.files)});
        // When the user has moved on to another project, the target still belongs to the one the
        // message was sent from.
        EXPECT_EQ(state_get("override.path"), c.override_path);
        const auto all = entries();
        ASSERT_EQ(all.size(), 3u);
        EXPECT_EQ(all[1].file, c.target);
        // The line shows the bare file name, so lib/a/x.tq appears as x.tq, while the override
        // path keeps its folders.
        const std::string name = std::string(c.target).substr(std::string(c.target).rfind('/') + 1);
        EXPECT_EQ(all[2].text, std::string(kPass) + kUse + name + ".");
    }
}

TEST_F(ReplyStep, ACheckThatDidNotRunEndsTheRequestWithoutARound) {
    // The check fails in different ways: an error status, a closed connection, JSON that lacks a
    // usable result, and a body that is not JSON. An "ok" that is false but comes without messages
    // counts as a broken answer too, because there would be nothing to tell the model.
    struct Case {
        const char* force; // the /test/force body
        std::string text;  // the error entry; a trailing "*" matches any rest
    } cases[] = {
        {R"({"path":"/v1/check","status":503,"body":"{\"error\":\"Tarq is warming up.\"}"})", "Tarq is warming up."},
        {R"({"path":"/v1/check","close":true})", "Can't reach Tarq right now \u2014 check the internet connection. (*"},
        {R"({"path":"/v1/check","status":200,"body":"{}"})", "Tarq Core error 200"},
        {R"({"path":"/v1/check","status":200,"body":"{\"ok\":false}"})", "Tarq Core error 200"},
        {R"({"path":"/v1/check","status":200,"body":"{\"ok\":\"yes\",\"messages\":\"x\"}"})", "Tarq Core error 200"},
        {R"({"path":"/v1/check","status":200,"body":"not json"})", "Tarq's answer was incomplete \u2014 please try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.force);
        state_set("chat", "");
        core().post("/test/force", c.force);
        // This code would fail a real check, so if one ran, its problem and a fix round would show
        // up in the transcript.
        fake().push_claude({.body = fake_ai::claude_text(answer_with(failing("never seen")))});
        chat_send("hi");
        ASSERT_TRUE(settle());
        const auto all = entries();
        // The message, the model's answer and the error: the answer stays readable although its
        // code was not checked.
        ASSERT_EQ(all.size(), 3u);
        EXPECT_EQ(all.back().who, "error");
        // What follows the opening bracket depends on how the connection failed, so only the part
        // before the star is compared.
        if (c.text.ends_with("*"))
            EXPECT_TRUE(all.back().text.starts_with(c.text.substr(0, c.text.size() - 1))) << all.back().text;
        else
            EXPECT_EQ(all.back().text, c.text);
        // A check that did not run says nothing about the code, so it uses up no round and leaves
        // no problem behind for a later report.
        EXPECT_EQ(state_get("ai.tries"), "0");
        EXPECT_EQ(state_get("ai.errors"), "");
    }
    // One request to the model for each case shows that none of them was sent back for a fix.
    EXPECT_EQ(fake().requests().size(), std::size(cases));
    EXPECT_TRUE(advances().empty());
}

TEST_F(ReplyStep, AProposalIsSentInAnyModeAndASubmitBlockOpensTheDialogOnlyForDevelopers) {
    // One answer carries three blocks with different tags, and each is handled on its own: the
    // proposal is reported, the submit text goes to the dialog and the code is checked.
    const std::string answer = "Try this.\n" + fake_ai::fenced("proposal", "A built-in clamp(x, lo, hi).\n")
        + fake_ai::fenced("studio-submit", "  Faster tabs\nmore detail\n") + answer_with(kGood);
    for (const char* role : {"", "developer"}) {
        SCOPED_TRACE(role);
        state_set("chat", "");
        // Both dialog keys start empty, so what is found in them after the step comes from this
        // answer.
        state_set("dialog", "");
        state_set("dialog.text", "");
        core().post("/test/clear_advances");
        state_set("se.role", role);
        fake().push_claude({.body = fake_ai::claude_text(answer)});
        chat_send("clamp it");
        ASSERT_TRUE(settle());
        // The transcript is the same for both roles: the submit block adds no entry of its own,
        // whether or not the dialog opens.
        EXPECT_EQ(entries(), (std::vector<Entry>{
                                 {"you", "clamp it", ""},
                                 {"Claude", answer, "hello/main.tq"},
                                 {"system", "Sent the AI's idea for a new Tarq feature to Tarq's advancer. If it passes "
                                            "every test, Tarq gets it \u2014 and you'll get the credit.", ""},
                                 {"system", std::string(kPass) + kUse + "main.tq.", ""},
                             }));
        // *role is the first character of the role, which is zero for the empty one, so the dialog
        // is expected for the developer only.
        EXPECT_EQ(state_get("dialog"), *role ? "se-submit" : "");
        // Only the first line of the block is taken, without its leading blanks; "more detail" is
        // left out.
        EXPECT_EQ(state_get("dialog.text"), *role ? "Faster tabs" : "");
        // The proposal is sent with the user's message as its title and the answer's code beside
        // it. There are no errors in it, as the code passed at once.
        EXPECT_EQ(advances(), std::vector<std::string>{item("proposal", "clamp it", "A built-in clamp(x, lo, hi).\n",
                                                            extracted(kGood), "")});
    }
}

TEST_F(ReplyStep, AnAnswerLeftBehindByNewChatNeverEntersTheNextTranscript) {
    // The half-second delay keeps this answer on its way while the new chat begins and gets its
    // own answer.
    fake().push_claude({.body = fake_ai::claude_text("old answer"), .delay = std::chrono::milliseconds(500)});
    fake().push_claude({.body = fake_ai::claude_text("new answer")});
    chat_send("first");
    ai_reply_step();
    ai_new_chat();
    for (int i = 0; i < 500 && fake().requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    chat_send("second");
    ASSERT_TRUE(settle());
    // The old answer arrives after the new one was taken; frames go on.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // Further steps give the late answer every chance to be taken by mistake before the transcript
    // is compared.
    for (int i = 0; i < 10; ++i)
        ai_reply_step();
    EXPECT_EQ(entries(), (std::vector<Entry>{{"you", "second", ""}, {"Claude", "new answer", ""}}));
    // Both requests did reach the service, so the old answer is missing because it was left out
    // and not because it was never asked for.
    EXPECT_EQ(fake().requests().size(), 2u);
}

} // namespace
