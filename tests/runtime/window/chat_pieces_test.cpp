// Chat messages cut at their code fences, and which code blocks get their buttons.
#include "runtime/window/chat_pieces.h"

#include <gtest/gtest.h>

#include <string>

namespace tarq {
namespace {

// A piece written out for comparison: "P:" prose, "C[tag]:" code, "*" when coloured as Tarq.
std::string describe(const ChatPiece& piece) {
    if (piece.kind == ChatPieceKind::Prose)
        return "P:" + std::string(piece.prose);
    return std::string(piece.tarq ? "C*[" : "C[") + std::string(piece.tag) + "]:" + std::string(piece.code);
}

// Flattens a whole message to strings, so that a failed comparison prints readable pieces.
std::vector<std::string> describe(std::string_view message) {
    std::vector<std::string> out;
    for (const ChatPiece& piece : chat_pieces(message))
        out.push_back(describe(piece));
    return out;
}

TEST(ChatPieces, CutsProseAndFencedBlocksAtEveryFence) {
    // Fences alternate between opening and closing a block. The tag is everything from the opening
    // fence to the line break, and the code starts after that break. Without a break, as in
    // "```tq```", the whole inside is the tag and the code is empty. The tag is compared
    // untrimmed, so " tq" and "`tq" are not Tarq. Prose is trimmed and dropped when nothing
    // remains, whereas an empty code block is kept.
    struct Case {
        const char* name;
        std::string message;
        std::vector<std::string> pieces;
    } cases[] = {
        {"no fences: one prose piece", "  Just words.\n", {"P:Just words."}},
        {"a tq block with prose", "Here:```tq\nx = 1\n``` done", {"P:Here:", "C*[tq]:x = 1\n", "P:done"}},
        {"a js block is not Tarq", "```js\nlet a = 1;\n```", {"C[js]:let a = 1;\n"}},
        {"an empty tag line is not Tarq", "```\nx = 1\n```", {"C[]:x = 1\n"}},
        {"tqp begins with tq", "```tqp\n# page\n```", {"C*[tqp]:# page\n"}},
        {"' tq' does not begin with tq", "``` tq\nx\n```", {"C[ tq]:x\n"}},
        {"an unclosed fence makes the rest code", "Try:\n```tq\nfn main():\n    x = 1",
         {"P:Try:", "C*[tq]:fn main():\n    x = 1"}},
        {"a block without a line break has no code", "a ```tq``` b", {"P:a", "C*[tq]:", "P:b"}},
        {"empty prose between blocks draws nothing", "```js\na\n``` \n ```tq\nb\n```", {"C[js]:a\n", "C*[tq]:b\n"}},
        {"an empty fenced piece is still a block", "x``````y", {"P:x", "C[]:", "P:y"}},
        {"four backticks: a fence and one backtick", "````tq\nx\n```", {"C[`tq]:x\n"}},
        {"prose trimmed of Unicode white space", "\xE3\x80\x80 hi \xC2\xA0", {"P:hi"}},
        {"the empty message", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(c.message), c.pieces);
    }
}

TEST(ChatPieces, ShowsCodeWithoutTrailingWhiteSpaceButCopiesItWhole) {
    const std::string message = "```tq\nx = 1\n  \n\xE2\x80\x83```";
    std::vector<ChatPiece> pieces = chat_pieces(message);
    ASSERT_EQ(pieces.size(), 1u);
    // The bytes E2 80 83 are U+2003, an em space, so the trimming has to know Unicode white space
    // and not just ASCII. Only the shown text is cut; the piece keeps its code whole for copying.
    EXPECT_EQ(chat_code_shown(pieces[0]), "x = 1");
    EXPECT_EQ(pieces[0].code, "x = 1\n  \n\xE2\x80\x83");
    EXPECT_EQ(chat_code_shown(chat_pieces("```tq\n  indented\n```")[0]), "  indented"); // leading kept
}

TEST(ChatPieces, OnlyTarqBlocksGetButtonsAndNotWhileBusy) {
    // The tag is case-sensitive: "TQ" gets no buttons. Being busy takes them away even from a Tarq
    // block.
    struct Case {
        std::string message;
        bool busy;
        bool actions;
    } cases[] = {
        {"```tq\nx\n```", false, true},
        {"```tq\nx\n```", true, false},
        {"```tqp\nx\n```", false, true},
        {"```js\nx\n```", false, false},
        {"```\nx\n```", false, false},
        {"```TQ\nx\n```", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message + (c.busy ? " busy" : ""));
        std::vector<ChatPiece> pieces = chat_pieces(c.message);
        // The message starts and ends with a fence, and the empty prose around it is dropped, so
        // the block is the only piece.
        ASSERT_EQ(pieces.size(), 1u);
        EXPECT_EQ(chat_code_has_actions(pieces[0], c.busy), c.actions);
    }
    // Without a fence the text becomes prose, so its words are never looked at as a tag.
    ChatPiece prose = chat_pieces("tq")[0];
    EXPECT_FALSE(chat_code_has_actions(prose, false)); // prose that reads "tq" is no block
}

} // namespace
} // namespace tarq
