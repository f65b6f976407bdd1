#pragma once
// The local Core's checker: lexical checks of Tarq sources, with the tokens the code colouring
// uses. It is no compiler: it finds the mistakes a reader sees at a glance. The check, autocheck and
// compile endpoints all ask it.
#include <optional>
#include <string>
#include <vector>

namespace localcore {

struct SourceFile {
    std::string name;
    std::string text;
};

// A request's "files" (an object of strings, in the order written) and "main" (a string).
struct CheckRequest {
    std::vector<SourceFile> files;
    std::string main;
};

// The request, or nothing with the sentence of a 400 answer in `error`.
std::optional<CheckRequest> read_check_request(const std::string& body, std::string& error);

// One line "file:line: text" per problem, files in the order given and lines in order within each;
// empty when the sources pass. A line "# stand-in: error TEXT" adds "file:line: TEXT", so tests can
// script problems.
std::vector<std::string> check_sources(const CheckRequest& request);
// {"ok":false,"messages":...}: the answer for problems, the messages one per line.
std::string problems_answer(const std::vector<std::string>& problems);

} // namespace localcore
