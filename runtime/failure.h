#pragma once
// Runtime failures: how a failed runtime call ends the thread it runs on and how its one error line reads.
#include <cstdint>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarq {

// A failed runtime call. Carries the message and the position of the call that failed.
class Failure : public std::runtime_error {
public:
    Failure(std::string message, std::string file, std::uint32_t line);
    const std::string& message() const { return m_message; }
    const std::string& file() const { return m_file; }
    std::uint32_t line() const { return m_line; }

private:
    std::string m_message;
    std::string m_file;
    std::uint32_t m_line;
};

// The one way a runtime failure is raised: throws a Failure at the caller's position. Any thread.
[[noreturn]] void fail(std::string message, std::source_location loc = std::source_location::current());

// Prints "Tarq runtime error at {file}:{line}: {message}" for the first failure of the run and nothing
// for later ones. Called at the top of every thread that lets a failure end it. Any thread.
void panic_hook(const Failure& failure);
// The same for something thrown that is not a Failure: its message is "error", its position unknown.
void panic_hook_unknown();
// The same for a standard exception: its message is what() says, its position unknown.
void panic_hook_exception(const std::exception& error);

// The message as the error line shows it: a huge unsigned index after "the index is " reads as negative.
std::string rewrite_negative_index(std::string_view message);

// Turns a line of generated code into a source position (file index * 100000 + line).
struct SourceMap {
    std::uint64_t runtime_lines = 0;        // generated lines up to this one are the runtime's own
    std::string_view deltas;                // LEB128, zigzag: one position delta per generated line
    std::vector<std::string_view> files;    // source file names by file index
};

// 0 for runtime lines and for lines past the end of the delta table.
std::uint64_t source_position(const SourceMap& map, std::uint64_t generated_line);
// The file name of a position's file index, "?" past the end of the list.
std::string_view source_file_name(const SourceMap& map, std::uint64_t position);

// Raises "attempt to {op} with overflow" at the given position.
[[noreturn]] void overflow_fail(std::string_view op, std::source_location loc = std::source_location::current());

// 64-bit arithmetic on outside numbers: the result, or the overflow failure at the caller's position.
std::int64_t checked_add(std::int64_t a, std::int64_t b, std::source_location loc = std::source_location::current());
std::int64_t checked_sub(std::int64_t a, std::int64_t b, std::source_location loc = std::source_location::current());
std::int64_t checked_mul(std::int64_t a, std::int64_t b, std::source_location loc = std::source_location::current());

} // namespace tarq
