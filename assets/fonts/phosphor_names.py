#!/usr/bin/env python3
"""Writes the Phosphor font's own name -> code point table as a C++ header.

Reads the icon font's selection.json (one entry per icon: "name", a comma-separated list of names, and
"code") and writes an array sorted by name, so that the runtime's icon vocabulary is resolved against
the font release it embeds.

usage: phosphor_names.py selection.json out.h
"""
import json
import sys


def main(src, out):
    with open(src, encoding="utf-8") as f:
        icons = json.load(f)["icons"]
    table = {}
    for icon in icons:
        props = icon["properties"]
        for name in props["name"].split(","):
            name = name.strip()
            if name:
                table.setdefault(name, props["code"])
    lines = [
        "#pragma once",
        "// Generated from the Phosphor font's selection.json; do not edit.",
        "#include <string_view>",
        "",
        "namespace tarq::phosphor {",
        "",
        "struct Name {",
        "    std::string_view name;",
        "    char32_t code;",
        "};",
        "",
        "// Sorted by name.",
        "inline constexpr Name kNames[] = {",
    ]
    for name in sorted(table):
        lines.append('    {"%s", 0x%X},' % (name, table[name]))
    lines += ["};", "", "} // namespace tarq::phosphor", ""]
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
