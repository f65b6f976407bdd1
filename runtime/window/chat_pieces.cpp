// Splitting chat messages at code fences.
#include "runtime/window/chat_pieces.h"

#include "runtime/text.h"
#include "runtime/utf8.h"

namespace tarq {

namespace {
constexpr std::string_view kFence = "```";

// For "tq\nx = 1\n" the tag is "tq" and the code "x = 1\n"; the line break between them lands in
// neither.
ChatPiece code_piece(std::string_view fenced) {
    ChatPiece piece;
    piece.kind = ChatPieceKind::Code;
    // Tests the very first bytes, case-sensitively: "tqp" matches, " tq" and "TQ" do not.
    piece.tarq = fenced.starts_with("tq");
    std::size_t line_end = fenced.find('\n');
    if (line_end == std::string_view::npos) {
        piece.tag = fenced; // no line break: all tag, no code
    } else {
        piece.tag = fenced.substr(0, line_end);
        piece.code = fenced.substr(line_end + 1);
    }
    return piece;
}
} // namespace

std::vector<ChatPiece> chat_pieces(std::string_view message) {
    std::vector<ChatPiece> pieces;
    Splitter parts(message, kFence);
    bool fenced = false;
    while (auto part = parts.next()) {
        if (fenced) {
            // Pushed even when blank, unlike prose.
            pieces.push_back(code_piece(*part));
        } else if (std::string_view prose = trim_white_space(*part); !prose.empty()) {
            ChatPiece piece;
            piece.prose = prose;
            pieces.push_back(piece);
        }
        // Flips for skipped prose too: without that, the block after a blank gap between two
        // blocks would be taken for prose.
        fenced = !fenced;
    }
    return pieces;
}

// Leading white space stays, so the first line keeps its indent.
std::string_view chat_code_shown(const ChatPiece& piece) { return trim_white_space_end(piece.code); }

bool chat_code_has_actions(const ChatPiece& piece, bool busy) {
    return piece.kind == ChatPieceKind::Code && piece.tarq && !busy;
}

} // namespace tarq
