#pragma once
// A chat message cut at its code fences (three backticks) into prose and fenced code blocks, and the
// rule for which blocks get the "Use in editor" and "Copy" buttons. Pure text work.
#include <string_view>
#include <vector>

namespace tarq {

enum class ChatPieceKind { Prose, Code };

struct ChatPiece {
    ChatPieceKind kind = ChatPieceKind::Prose;
    std::string_view prose; // Prose: trimmed of Unicode white space, never empty
    std::string_view tag;   // Code: the first line of the block (its language), without the line break
    std::string_view code;  // Code: everything after that line break, as written (what Copy copies)
    bool tarq = false;      // Code: the block begins with "tq" ("tq", "tqp"): coloured as Tarq code
};

// The pieces that draw, in message order: every piece after an odd number of fences is code (an
// unclosed fence makes the rest of the message one block); prose that trims to nothing is left out.
// Views into the message. Never fails.
std::vector<ChatPiece> chat_pieces(std::string_view message);

// The code as the block shows it: without trailing white space.
std::string_view chat_code_shown(const ChatPiece& piece);

// Whether a block gets its two buttons: only Tarq blocks, and not while an answer is being made.
bool chat_code_has_actions(const ChatPiece& piece, bool busy);

} // namespace tarq
