// merge3 BASE MINE THEIRS: the sync's three-way line merge of three files, written to standard
// output; exit 1 on a conflict (nothing written), 2 on a file that can't be read. The command the
// merge benchmark sets beside `git merge-file -p`.
#include "studio/sync/sync.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

namespace {

std::optional<std::string> read_all(const char* path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
        return std::nullopt;
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: merge3 BASE MINE THEIRS\n";
        return 2;
    }
    auto base = read_all(argv[1]), mine = read_all(argv[2]), theirs = read_all(argv[3]);
    if (!base || !mine || !theirs) {
        std::cerr << "merge3: can't read the files\n";
        return 2;
    }
    std::string merged;
    if (!studio::sync_merge_texts(*base, *mine, *theirs, merged))
        return 1;
    std::fwrite(merged.data(), 1, merged.size(), stdout);
    return 0;
}
