// The local Core's checker: each problem with its file and line, the hook, and clean sources.
#include "localcore/checker.h"

#include <gtest/gtest.h>

using namespace localcore;

namespace {

// A clean program with every kind of block; the starter a new project gets is checked in Studio's tests.
constexpr const char* kClean =
    "# A program that passes.\n"
    "struct Point:\n"
    "    x: int\n"
    "fn main():\n"
    "    var hits = 0\n"
    "    par for i in 0..10:\n"
    "        if i > 5:\n"
    "            hits += 1\n"
    "        elif i == 0:\n"
    "            hits -= 1\n"
    "        else:\n"
    "            while hits > 100:\n"
    "                hits = 0\n"
    "    print(\"hits\", float(hits) / 10.0)\n";

std::vector<std::string> check_main(const std::string& text) {
    // The outer braces make the request, the next pair its list of files, and the inner pair one
    // file with its name and text. The last argument names the main file.
    return check_sources({{{"main.tq", text}}, "main.tq"});
}

TEST(Checker, EachProblemWithItsLine) {
    // An empty problems list means that the text must pass. Some rows give more than one problem:
    // in print("hi) the unclosed string swallows the closing bracket, so the string is reported
    // first and then the open bracket. Others give just one: {1: (2 leaves two brackets open, but
    // only the inner one is named. A header with nothing under it is reported at the header's own
    // line, and blank lines and comments below do not count as its body.
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> problems;
    } cases[] = {
        {"clean", kClean, {}},
        {"comments, blank lines and a carried string",
         "fn main():\n\n    # a note\n    print(\"a \\\n  b\")\n        # deep comment\n    print([1, {2: 3}])\n", {}},
        {"brackets and quotes inside strings and comments",
         "fn main():\n    print(\"(]\")  # ) {\n", {}},
        {"string not closed", "fn main():\n    print(\"hi)\n",
         {"main.tq:2: this string is not closed on its line", "main.tq:2: ( is not closed on this line"}},
        {"escaped quote does not close", "fn main():\n    let s = \"a\\\"\n",
         {"main.tq:2: this string is not closed on its line"}},
        {"closer without opener", "fn main():\n    print(1))\n", {"main.tq:2: ) has no opening ( on this line"}},
        {"mismatched", "fn main():\n    let a = [1, 2)\n", {"main.tq:2: ) closes [ on this line"}},
        {"open at the line end", "fn main():\n    let a = {1: (2\n", {"main.tq:2: ( is not closed on this line"}},
        {"indent not in fours", "fn main():\n   print(1)\n", {"main.tq:2: the indentation is not a multiple of four spaces"}},
        {"indent with a TAB", "fn main():\n\tprint(1)\n", {"main.tq:2: the indentation holds a TAB; indent with four spaces"}},
        {"header without colon", "fn main():\n    if x > 1\n        print(x)\n",
         {"main.tq:2: a line starting with if must end with \":\"",
          "main.tq:3: this line is deeper, but the line before does not end with \":\""}},
        {"every header word", "fn main():\n    while x\n    for i in 0..3\n    par for i in 0..3\n    else\n",
         {"main.tq:2: a line starting with while must end with \":\"", "main.tq:3: a line starting with for must end with \":\"",
          "main.tq:4: a line starting with par must end with \":\"", "main.tq:5: a line starting with else must end with \":\""}},
        {"header ends before a comment", "fn main():  # start\n    print(1)\n", {}},
        {"two levels deeper", "fn main():\n        print(1)\n",
         {"main.tq:2: this line is more than one level deeper than the line before"}},
        {"deeper after a plain line", "fn main():\n    let a = 1\n        print(a)\n",
         {"main.tq:3: this line is deeper, but the line before does not end with \":\""}},
        {"header with nothing under it", "fn main():\n    if a:\n\n    # nothing\n    print(1)\n",
         {"main.tq:2: nothing is indented under this line's \":\""}},
        {"header at the end", "fn main():\n    print(1)\nstruct P:\n", {"main.tq:3: nothing is indented under this line's \":\""}},
        {"no fn main", "fn start():\n    print(1)\n", {"main.tq:1: no line starts with \"fn main(\", where the program starts"}},
        {"an indented fn main is not the start", "if x:\n    fn main():\n        print(1)\n",
         {"main.tq:1: no line starts with \"fn main(\", where the program starts"}},
        {"hook", "fn main():\n    # stand-in: error the answer is 42  \n    print(1)\n", {"main.tq:2: the answer is 42"}},
        {"CR LF lines", "fn main():\r\n    print(1)\r\n", {}},
        {"empty", "", {"main.tq:1: no line starts with \"fn main(\", where the program starts"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole lists are compared, so an extra problem, a missing one or another order fails the
        // row as well.
        EXPECT_EQ(check_main(c.text), c.problems);
    }
}

TEST(Checker, FilesInTheirOrderThenLinesAndTheMissingMain) {
    // The names are deliberately not in alphabetical order, which shows that the files are
    // reported in the order of the request. The main file is left out, and its absence comes last.
    CheckRequest request{{{"lib/b.tq", "fn f(:\n    # stand-in: error later\n"}, {"a.tq", "x = (\n"}}, "main.tq"};
    EXPECT_EQ(check_sources(request),
              (std::vector<std::string>{"lib/b.tq:1: ( is not closed on this line", "lib/b.tq:1: nothing is indented under this line's \":\"",
                                        "lib/b.tq:2: later", "a.tq:1: ( is not closed on this line",
                                        "main.tq:1: there is no main.tq, where the program starts"}));
    // The clean main file goes to the end and then the two faulty ones are removed from the front,
    // which leaves a request with main.tq alone.
    request.files.push_back({"main.tq", kClean});
    request.files.erase(request.files.begin(), request.files.begin() + 2);
    EXPECT_EQ(check_sources(request), std::vector<std::string>{});
}

TEST(CheckRequest, NeedsFilesOfTextsAndAMainName) {
    // An empty files object is accepted because this step looks at the shape of the body only;
    // whether the main file exists is left to check_sources. Refused are a missing member, files
    // as an array, a file whose text is a number, and null as main.
    struct Case {
        const char* body;
        bool accepted;
    } cases[] = {
        {R"({"files":{},"main":"main.tq"})", true},
        {R"({"files":{"lib/a.b.tq":"x\n\"q\""},"main":"main.tq"})", true},
        {R"({"main":"main.tq"})", false},
        {R"({"files":[],"main":"main.tq"})", false},
        {R"({"files":{"a.tq":1},"main":"main.tq"})", false},
        {R"({"files":{}})", false},
        {R"({"files":{},"main":null})", false},
        {R"([])", false},
        {"not json", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // A new string for each row, so that a message from the row before cannot be taken for
        // this one's.
        std::string error;
        auto request = read_check_request(c.body, error);
        EXPECT_EQ(request.has_value(), c.accepted);
        // The message and the result go together: the error is empty exactly when a request was
        // read.
        EXPECT_EQ(error.empty(), c.accepted) << error;
    }
    std::string error;
    // The first name holds a slash and two dots. In a JSON path a dot separates members, so the
    // names have to be taken whole from the object and not looked up by path.
    auto request = read_check_request(R"({"files":{"lib/a.b.tq":"x\n\"q\"","m.tq":""},"main":"m.tq"})", error);
    // The checks below dereference the result, so an empty one has to stop the test here.
    ASSERT_TRUE(request);
    ASSERT_EQ(request->files.size(), 2u);
    EXPECT_EQ(request->files[0].name, "lib/a.b.tq");
    // The text arrives decoded: the escapes in the body have become a line break and quotes.
    EXPECT_EQ(request->files[0].text, "x\n\"q\"");
    // Second in the body and second in the list, so the order is kept. Its empty text is accepted
    // as well.
    EXPECT_EQ(request->files[1].name, "m.tq");
    EXPECT_EQ(request->main, "m.tq");
}

} // namespace
