// The assistant as a new user meets it, under Xvfb against a local Core and the chat models'
// stand-in: a message sent with Enter, the answer checked and put into main.tq with "Use in editor",
// Enter while a reply is on its way keeping the text, another engine's tab and back, then the pop-out
// with the preview card running the program and the assistant put back.
#include "tests/support/fake_ai.h"
#include "tests/support/studio_session.h"

#include "runtime/json.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Pixels of the box that differ between two shots.
int differing(const Ppm& a, const Ppm& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += a.at(x, y) != b.at(x, y);
    return n;
}

const std::string kAiCode = "fn main():\n    print(\"Hello from the assistant\")\n";

TEST(AiAssistantCard, ANewUserAsksUsesTheCodeSwitchesEnginesAndPopsOut) {
    StudioSession studio;
    studio.sign_in("ada@example.com");
    studio.store_secret("claude_key", "sk-ant-test");
    const fs::path main = studio.root() / "hello" / "main.tq";
    fs::create_directories(main.parent_path());
    std::ofstream(main) << "fn main():\n    print(\"hi\")\n";

    FakeAi fake;
    fake.push_claude({.body = fake_ai::claude_text("Here is your program:\n\n" + fake_ai::fenced("tq", kAiCode))});
    // The second answer takes its time: Enter meanwhile keeps the text in the box.
    fake.push_claude({.body = fake_ai::claude_text("Sure, ask away."), .delay = std::chrono::milliseconds(2500)});
    fake.push_claude({.body = fake_ai::claude_text("Got the kept text.")});

    UiRunResult run = studio.run({
        .script = "wait 3; run 1500; "
                  "tap chat.box; type Make a program that says hello; key enter; run 200; shot thinking.ppm; "
                  "run 4000; shot answer.ppm; "
                  "tap Use in editor; run 500; shot used.ppm; "
                  "tap chat.box; type second; key enter; run 300; type third; key enter; run 300; shot kept.ppm; "
                  "run 3500; key enter; run 2000; shot before_switch.ppm; "
                  "tap GPT; run 300; shot gpt.ppm; tap Claude; run 300; shot back.ppm; "
                  // The pop-out floats over the main window: moved aside by its title, as a user would.
                  "tap Pop out into its own window; run 300; drag 420 153 100 153; run 300; shot popped.ppm; "
                  "tap Run in assistant; run 4000; shot ran.ppm; "
                  "tap Put the assistant back in Studio; run 500; shot returned.ppm; "
                  "tap chat.box in assistant; run 200",
        .env = {{"TARQ_ANTHROPIC_URL", fake.url()}},
    });
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const std::string& line : run.script_lines())
        ADD_FAILURE() << line;

    // The block's text as it stands, with no empty line added.
    EXPECT_EQ(read_text(main), kAiCode) << "Use in editor wrote the checked answer into main.tq";
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[0].body.find("Make a program that says hello"), std::string::npos);
    EXPECT_EQ(requests[1].body.find("third"), std::string::npos) << "Enter while asking sent nothing";
    EXPECT_NE(requests[2].body.find("third"), std::string::npos) << "the kept text went with the next Enter";
    int checks = 0, compiles = 0;
    for (const auto& request : studio.core().received()) {
        checks += request.path == "/v1/check";
        compiles += request.path == "/v1/compile";
    }
    EXPECT_EQ(checks, 1) << "the answer's code was checked";
    EXPECT_EQ(compiles, 1) << "Run on the preview card built the project";

    auto shot = [&](const char* name) {
        auto image = run.image(name);
        EXPECT_TRUE(image) << name;
        return image.value_or(Ppm{});
    };
    const Ppm answer = shot("answer.ppm"), used = shot("used.ppm"), before = shot("before_switch.ppm"),
              gpt = shot("gpt.ppm"), back = shot("back.ppm"), popped = shot("popped.ppm"), ran = shot("ran.ppm");
    if (::testing::Test::HasFailure())
        return;
    const int w = answer.width, h = answer.height;
    // The editor between the library and the assistant shows the new code.
    EXPECT_GT(differing(answer, used, 300, 60, w - 420, h - 260), 200);
    // The transcript above the chat box: GPT's is empty, and Claude's comes back as it was.
    EXPECT_GT(differing(before, gpt, w - 390, 150, w - 10, h - 200), 500);
    EXPECT_EQ(differing(before, back, w - 390, 150, w - 10, h - 200), 0);
    // The preview card's box shows what the program printed.
    EXPECT_GT(differing(popped, ran, w - 390, 150, w - 10, h - 40), 200);
}

} // namespace
