// Building JSON text: quoting strings and writing string members. Everything else is concatenated
// by the caller as it stands.
#include "runtime/json.h"

#include "runtime/json_internal.h"

namespace tarq {

void json_append_quoted(Text& out, std::string_view text, JsonControlStyle style) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.substr(plain_from, i - plain_from));
        plain_from = i + 1;
        switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\b':
            if (style == JsonControlStyle::ShortEscapes) {
                out += "\\b";
                continue;
            }
            break;
        case '\f':
            if (style == JsonControlStyle::ShortEscapes) {
                out += "\\f";
                continue;
            }
            break;
        default: break;
        }
        const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
        out.append(escape, sizeof escape);
    }
    out.append(text.substr(plain_from));
    out += '"';
}

Text json_quote(std::string_view text) {
    Text out;
    out.reserve(text.size() + 2);
    json_append_quoted(out, text, JsonControlStyle::UnicodeEscapes);
    return out;
}

Text json_pair(std::string_view name, std::string_view value) {
    Text out;
    out.reserve(name.size() + value.size() + 5);
    json_append_quoted(out, name, JsonControlStyle::UnicodeEscapes);
    out += ':';
    json_append_quoted(out, value, JsonControlStyle::UnicodeEscapes);
    return out;
}

} // namespace tarq
