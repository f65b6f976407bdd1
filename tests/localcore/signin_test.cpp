// The local Core's sign-in by e-mailed code, asked directly.
#include "tests/support/local_core.h"

#include "runtime/json.h"

#include <gtest/gtest.h>

using namespace tarq;
using tarq::testing::LocalCore;

namespace {

// Walks through the sign-in in order: malformed addresses are refused, a code nobody was sent
// fails, then a real code is requested, tried with the wrong address and finally exchanged for a
// device secret. The steps share one Core, and last_code() links them by handing over the code
// that the start call produced.
TEST(LocalCoreSignin, AnswersAsStudioExpects) {
    LocalCore core;
    long status = 0;
    // The second and third addresses do contain an "@" but also a line break or tabs, so looking
    // for the "@" alone would let them through.
    for (const char* email : {"no-at-sign", "a@b.example\ndev-1\tsecret\tc@d.example", "a@b\t.example"}) {
        SCOPED_TRACE(email);
        Text refused = core.post("/v1/auth/email/start", "{" + json_pair("email", email) + "}", &status);
        EXPECT_EQ(status, 400);
        EXPECT_EQ(json_kind(refused, "error"), "string");
    }
    // The refused starts must not have issued a code.
    EXPECT_EQ(json_text(core.last_code(), "code"), "");
    core.post("/v1/auth/email/verify", R"({"email":"never@example.org","code":"000000","device_name":"x"})", &status);
    EXPECT_EQ(status, 401);

    core.post("/v1/auth/email/start", R"({"email":"ada@example.org","device_name":"x"})", &status);
    EXPECT_EQ(status, 200);
    Text sent = core.last_code();
    EXPECT_EQ(json_text(sent, "email"), "ada@example.org");
    Text code = json_text(sent, "code");
    ASSERT_EQ(code.size(), 6u);
    // The stand-in's "e-mail": a line on its output.
    EXPECT_EQ(core.wait_for_output("sign-in code for"), "sign-in code for ada@example.org: " + code);
    EXPECT_EQ(code.find_first_not_of("0123456789"), Text::npos);
    // The code is bound to its address.
    core.post("/v1/auth/email/verify",
              "{" + json_pair("email", "bob@example.org") + "," + json_pair("code", code) + ",\"device_name\":\"x\"}",
              &status);
    EXPECT_EQ(status, 401);
    // The failed try with bob's address has not used up the code: it still works for ada.
    Text answer = core.post(
        "/v1/auth/email/verify",
        "{" + json_pair("email", "ada@example.org") + "," + json_pair("code", code) + ",\"device_name\":\"x\"}", &status);
    EXPECT_EQ(status, 200) << answer;
    Text secret = json_text(answer, "device_secret");
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), Text::npos);
    EXPECT_EQ(json_text(answer, "email"), "ada@example.org");
    EXPECT_FALSE(json_text(answer, "device_id").empty());
    EXPECT_EQ(core.received().back().status, 200);
}

} // namespace
