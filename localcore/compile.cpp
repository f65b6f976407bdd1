// "/v1/compile": the checker first, then a stand-in program for Linux: a shell script that prints
// what the main file's print(...) lines would, packed as the entry "program" of a zip archive; for
// phones, the address of the hosted web app with its QR rows, or a small Android file.
// Sections: the program · the archive · phones · the endpoint
#include "localcore/checker.h"
#include "localcore/core.h"
#include "localcore/endpoints.h"

#include "runtime/hash.h"
#include "runtime/json.h"

#include <qrencode.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace localcore {

namespace {

// ---- the program ----

std::string_view trimmed(std::string_view s) {
    const std::size_t begin = s.find_first_not_of(" \t\r\n");
    // Blank text has to leave here: begin would be npos, and substr throws when its start lies
    // past the end.
    if (begin == std::string_view::npos)
        return {};
    return s.substr(begin, s.find_last_not_of(" \t\r\n") - begin + 1);
}

// One shell word that stands for exactly the text: nothing inside single quotes is special.
std::string shell_quoted(std::string_view text) {
    std::string out = "'";
    // A quote can't stand inside single quotes, so it closes the word, adds an escaped quote and
    // opens the word again: it's becomes 'it'\''s'.
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Takes an optional minus, digits and at most one point, which may not come last: "-3.5" and ".5"
// pass, while "-", "3.", "+1" and "1e3" don't. The sleep and exit hooks paste what passes into the
// script without quotes, so a wider rule here would let more text reach the shell as code.
bool is_number(std::string_view s) {
    std::size_t at = s.starts_with('-') ? 1 : 0;
    bool digits = false, point = false;
    for (; at < s.size(); ++at) {
        if (s[at] >= '0' && s[at] <= '9')
            digits = true;
        else if (s[at] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits && !s.ends_with('.');
}

// A whole string literal's text, or nothing when the argument is more than one literal.
std::optional<std::string> literal_text(std::string_view arg) {
    if (arg.size() < 2 || arg.front() != '"')
        return std::nullopt;
    std::string out;
    for (std::size_t at = 1; at < arg.size(); ++at) {
        const char c = arg[at];
        // The first unescaped quote must also be the last character. For "a" + "b" the scan stops
        // at the quote after a with text still left, so the argument counts as an expression and
        // not as a literal.
        if (c == '"')
            return at + 1 == arg.size() ? std::optional(out) : std::nullopt;
        if (c != '\\' || at + 1 == arg.size()) {
            out += c;
            continue;
        }
        const char next = arg[++at];
        // An escaped character other than n, t and r stands for itself, which covers \" and \\.
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    }
    return std::nullopt;
}

// The arguments of a call's inside, split at the commas outside strings and brackets.
std::vector<std::string_view> arguments(std::string_view inside) {
    std::vector<std::string_view> args;
    // Without this return, print() would get one empty argument from the push after the loop and
    // print <> in place of an empty line.
    if (trimmed(inside).empty())
        return args;
    int depth = 0;
    bool in_string = false;
    std::size_t begin = 0;
    for (std::size_t at = 0; at < inside.size(); ++at) {
        const char c = inside[at];
        if (in_string) {
            // Steps over the escaped character, so that \" does not end the string and a comma
            // after it still belongs to the text.
            if (c == '\\')
                ++at;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            --depth;
        } else if (c == ',' && depth == 0) {
            // Depth 0 means outside all brackets: f(a, b), "x,y" splits into f(a, b) and "x,y".
            // The pieces are views into the caller's text and must not outlive it.
            args.push_back(trimmed(inside.substr(begin, at - begin)));
            begin = at + 1;
        }
    }
    args.push_back(trimmed(inside.substr(begin)));
    return args;
}

// Nothing is evaluated: a string literal gives its text, a number stays as written, and everything
// else appears in angle brackets, so x + 1 prints as <x + 1>.
std::string printed_value(std::string_view arg) {
    if (std::optional<std::string> text = literal_text(arg))
        return *text;
    if (is_number(arg))
        return std::string(arg);
    return "<" + std::string(arg) + ">";
}

// A hook's word after "# stand-in: NAME ", or nothing when the line is not that hook.
std::optional<std::string_view> hook(std::string_view line, std::string_view name) {
    // The prefix ends in a space and program_script passes trimmed lines, so a hook without a word
    // fails this test and never yields an empty word. The result points into the line, not into
    // this local string.
    const std::string prefix = "# stand-in: " + std::string(name) + " ";
    if (!line.starts_with(prefix))
        return std::nullopt;
    return trimmed(line.substr(prefix.size()));
}

// Walks the main file from top to bottom and ignores its control flow: a print inside a loop or an
// uncalled function still gives exactly one line of output. Lines that match none of the forms
// below add nothing to the script.
std::string program_script(std::string_view main_text) {
    std::string script = "#!/bin/sh\n";
    std::size_t begin = 0;
    // The bound includes size() so that empty text, or the empty piece after a final line break,
    // still makes one harmless pass. After it begin is size() + 1 and the loop ends.
    while (begin <= main_text.size()) {
        std::size_t end = main_text.find('\n', begin);
        if (end == std::string_view::npos)
            end = main_text.size();
        const std::string_view line = trimmed(main_text.substr(begin, end - begin));
        begin = end + 1;
        if (line.starts_with("print(") && line.ends_with(")")) {
            std::string joined;
            // 6 is the length of "print(" and 7 also counts the closing bracket. print("a", 2) has
            // 13 characters, so the 6 from position 6 are "a", 2 and the line prints a 2.
            for (std::string_view arg : arguments(line.substr(6, line.size() - 7)))
                joined += (joined.empty() ? "" : " ") + printed_value(arg);
            // The text goes in as an argument to %s and not as the format, so percent signs and
            // backslashes in it come out unchanged.
            script += "printf '%s\\n' " + shell_quoted(joined) + "\n";
        } else if (auto text = hook(line, "stderr")) {
            script += "printf '%s\\n' " + shell_quoted(*text) + " >&2\n";
        } else if (auto seconds = hook(line, "sleep"); seconds && is_number(*seconds)) {
            script += "sleep " + std::string(*seconds) + "\n";
        } else if (auto code = hook(line, "exit"); code && is_number(*code) && code->find('.') == std::string_view::npos) {
            script += "exit " + std::string(*code) + "\n";
        } else if (auto name = hook(line, "touch");
                   name && !name->empty() && *name != "." && *name != ".." && name->find('/') == std::string_view::npos) {
            // In the working folder only: a test sees an installed app start by the file it leaves.
            script += ": > " + shell_quoted(*name) + "\n";
        }
    }
    return script;
}

// ---- the archive ----

void put16(std::string& out, std::uint32_t value) {
    // ZIP stores numbers with the low byte first, whatever the machine's own order. put32 builds
    // on this, low half first, so 0x04034b50 is written as the bytes 50 4b 03 04.
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

std::string raw_deflate(std::string_view data) {
    z_stream stream{};
    // Negative window bits make zlib write bare deflate data without its own header and checksum,
    // which is the form a ZIP entry needs.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size the output can reach, so one deflate call with Z_FINISH
    // is enough and no loop has to grow the buffer. The resize below cuts it to the bytes really
    // written.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

struct Packed {
    std::string name;
    std::string data;
    bool deflated;
};

// Builds two strings side by side: the archive gets a local header and the data for each entry,
// the directory gets the matching central record. The directory must follow the last entry, and
// the end record must follow the directory.
std::string zip_archive(const std::vector<Packed>& entries) {
    std::string archive, directory;
    for (const Packed& entry : entries) {
        const std::string stored = entry.deflated ? raw_deflate(entry.data) : entry.data;
        // The checksum covers the data before compression, for both methods, because an unpacker
        // compares it with what it has unpacked.
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size())));
        // Taken before the local header is appended, since the directory must point at that
        // header's first byte. With a first entry of a 10-character name and 30 stored bytes, the
        // second starts at 30 + 10 + 30 = 70.
        const auto offset = static_cast<std::uint32_t>(archive.size());
        // The fields both headers share, from "version needed" to the extra length.
        std::string common;
        put16(common, 20);
        put16(common, 0);
        put16(common, entry.deflated ? 8 : 0);
        put32(common, 0); // time and date
        put32(common, crc);
        // The packed size comes first, then the original one; for an entry that is not deflated
        // they are equal.
        put32(common, static_cast<std::uint32_t>(stored.size()));
        put32(common, static_cast<std::uint32_t>(entry.data.size()));
        put16(common, static_cast<std::uint32_t>(entry.name.size()));
        put16(common, 0);
        put32(archive, 0x04034b50);
        archive += common + entry.name + stored;
        put32(directory, 0x02014b50);
        put16(directory, 0x0314); // made by Unix
        directory += common;
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        // The upper 16 bits hold the Unix mode, here a regular file with rwxr-xr-x, so an unpacker
        // that honours modes leaves "program" ready to run. Each entry gets this mode, text files
        // too.
        put32(directory, 0100755u << 16);
        put32(directory, offset);
        directory += entry.name;
    }
    // Must be read before the directory is appended, because the end record gives the place where
    // the directory starts.
    const auto directory_at = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    // The count is written twice, for this disk and for the whole archive, which are the same in a
    // one-part archive.
    put16(archive, static_cast<std::uint32_t>(entries.size()));
    put16(archive, static_cast<std::uint32_t>(entries.size()));
    put32(archive, static_cast<std::uint32_t>(directory.size()));
    put32(archive, directory_at);
    put16(archive, 0);
    return archive;
}

// ---- phones ----

bool is_phone_target(std::string_view target) { return target == "phone-web" || target == "android"; }

// The QR code of the text as rows of "1" (dark) and "0"; empty when it cannot be encoded.
std::vector<std::string> qr_rows(const std::string& text) {
    // The pointer owns the library's result and frees it on each way out of the function.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
    std::vector<std::string> rows;
    if (!code)
        return rows;
    for (int y = 0; y < code->width; ++y) {
        std::string row;
        // Only the lowest bit tells dark from light; the other bits describe the module's role in
        // the code and have to be masked off.
        for (int x = 0; x < code->width; ++x)
            row += (code->data[y * code->width + x] & 1) ? '1' : '0';
        rows.push_back(row);
    }
    return rows;
}

// The port this request came in on, from its Host header ("" when it names none).
std::string host_port(const Request& request) {
    const auto host = request.headers.find("host");
    if (host == request.headers.end())
        return "";
    // The last colon counts, and what follows must be digits only: "localhost:8080" gives "8080",
    // while "localhost" and "[::1]" give "".
    const std::size_t colon = host->second.rfind(':');
    if (colon == std::string::npos)
        return "";
    const std::string port = host->second.substr(colon + 1);
    for (char c : port)
        if (c < '0' || c > '9')
            return "";
    return port;
}

// Relies on request_error having passed, so "app" is known to be a string. The sources play no
// part beyond the earlier check. Without hosting, a web build answers no address or QR rows, and
// an Android build still carries its file but no address for it.
Reply phone_answer(const Request& request, const std::string& target, bool hosting) {
    const std::string app = tarq::json_text(request.body, "app");
    const std::string id = tarq::json_kind(request.body, "stamp.app_id") == "string" ? tarq::json_text(request.body, "stamp.app_id") : "";
    const std::string port = host_port(request);
    const std::string base = "http://127.0.0.1" + (port.empty() ? std::string() : ":" + port) + "/p/" + id + "/";
    std::string answer = "{\"ok\":true," + tarq::json_pair("hosting", hosting ? "true" : "false");
    if (target == "phone-web") {
        if (hosting) {
            std::string rows;
            for (const std::string& row : qr_rows(base))
                rows += (rows.empty() ? "\"" : ",\"") + row + "\"";
            answer += "," + tarq::json_pair("url", base) + ",\"qr\":[" + rows + "]";
        }
    } else {
        const std::string apk = "Android app " + app + " (" + id + "), built by the local Tarq Core.\n";
        answer += "," + tarq::json_pair("apk", tarq::base64_encode(tarq::Base64::Standard, apk));
        if (hosting)
            answer += "," + tarq::json_pair("apk_url", base + app + ".apk");
    }
    return {200, answer + "}"};
}

// ---- the endpoint ----

std::optional<std::string> request_error(const std::string& body) {
    // These two come first because the rules below read the target's text. The first rule broken
    // decides the sentence returned.
    for (const char* name : {"app", "target"})
        if (tarq::json_kind(body, name) != "string")
            return "\"" + std::string(name) + "\" must be a string";
    if (is_phone_target(tarq::json_text(body, "target"))) {
        if (tarq::json_kind(body, "pack") != "missing")
            return std::string("a phone build takes no \"pack\"");
    } else if (tarq::json_kind(body, "pack") != "string" || tarq::json_text(body, "pack") != "zip")
        return std::string("\"pack\" must be \"zip\"");
    // An installed app's build carries its stamp and says it is a published one.
    if (tarq::json_kind(body, "stamp") != "missing") {
        if (tarq::json_kind(body, "stamp") != "object" || tarq::json_kind(body, "stamp.app_id") != "string")
            return std::string("\"stamp\" must be an object with a string \"app_id\"");
        if (tarq::json_kind(body, "publish") != "bool" || !tarq::json_bool(body, "publish"))
            return std::string("\"publish\" must be true with a \"stamp\"");
    }
    return std::nullopt;
}

} // namespace

// The handlers share their two settings through these pointers, which live as long as the handlers
// that hold them. Core::handle keeps its lock while a handler runs, so plain bools are enough.
void add_compile_endpoints(Core& core) {
    // Set by /test/compile_plain: the next compile answer carries "program" instead of "zip".
    auto plain_next = std::make_shared<bool>(false);
    // Set by /test/phone_hosting: whether phone builds are hosted (their addresses answered).
    auto hosting = std::make_shared<bool>(true);
    core.add_signed("/v1/compile", [plain_next, hosting](Core&, const Request& request) -> Reply {
        std::string error;
        // This has to run before request_error, which reads members without first testing that the
        // body is valid JSON.
        std::optional<CheckRequest> check = read_check_request(request.body, error);
        if (!check)
            return error_reply(400, error);
        if (std::optional<std::string> wrong = request_error(request.body))
            return error_reply(400, *wrong);
        // Problems in the sources are answered with status 200 and "ok" false; 400 is kept for a
        // malformed request. Phone builds pass through this check too.
        const std::vector<std::string> problems = check_sources(*check);
        if (!problems.empty())
            return {200, problems_answer(problems)};
        const std::string target = tarq::json_text(request.body, "target");
        if (is_phone_target(target))
            return phone_answer(request, target, *hosting);
        if (target != "linux")
            return {200, problems_answer({"This Core builds for linux only, not for \"" + target + "\"."})};
        std::string main_text;
        // check_sources has already reported a missing main file, so a match exists here. If two
        // files share the name, the last one wins.
        for (const SourceFile& file : check->files)
            if (file.name == check->main)
                main_text = file.text;
        const std::string program = program_script(main_text);
        // Cleared as it is used, so it affects one answer only. Requests that end earlier, such as
        // phone builds or sources with problems, leave it set for the next Linux build.
        if (*plain_next) {
            *plain_next = false;
            return {200, "{\"ok\":true," + tarq::json_pair("program", tarq::base64_encode(tarq::Base64::Standard, program)) + "}"};
        }
        const std::string archive = zip_archive({{"README.txt", "Built by the local Tarq Core.\n", false},
                                                 {"program", program, true}});
        return {200, "{\"ok\":true," + tarq::json_pair("zip", tarq::base64_encode(tarq::Base64::Standard, archive)) + "}"};
    });
    core.add_test("/test/compile_plain", [plain_next](Core&, const Request&) -> Reply {
        *plain_next = true;
        return {};
    });
    core.add_test("/test/phone_hosting", [hosting](Core&, const Request& request) -> Reply {
        // Needs a real JSON boolean; the text "true" gets a 400. The setting then holds for later
        // phone builds until it is changed again.
        if (tarq::json_kind(request.body, "on") != "bool")
            return error_reply(400, "\"on\" must be true or false");
        *hosting = tarq::json_bool(request.body, "on");
        return {};
    });
}

} // namespace localcore
