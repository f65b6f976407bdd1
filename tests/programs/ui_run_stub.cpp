// Stands in for a windowed program when the UI run helper itself is tested: tells on stderr what it
// was started with, writes a 2x1 picture (red, blue) to TARQ_UI_SHOT, and hangs when asked to.
#include "runtime/entry.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {
const char* env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}
} // namespace

void tarq_main() {
    std::fprintf(stderr, "home=%s\n", env_or("HOME", "(unset)"));
    std::fprintf(stderr, "cwd=%s\n", std::filesystem::current_path().c_str());
    std::fprintf(stderr, "display=%s\n", std::getenv("DISPLAY") ? "set" : "unset");
    std::fprintf(stderr, "frames=%s\n", env_or("TARQ_UI_FRAMES", "(unset)"));
    std::fprintf(stderr, "extra=%s\n", env_or("UI_STUB_EXTRA", "(unset)"));
    std::fprintf(stderr, "TARQ_UI_SCRIPT: script=%s\n", env_or("TARQ_UI_SCRIPT", "(unset)"));
    if (const char* shot = std::getenv("TARQ_UI_SHOT")) {
        std::ofstream out(shot, std::ios::binary);
        out << "P6\n2 1\n255\n";
        out.write("\xff\x00\x00\x00\x00\xff", 6);
    }
    if (std::getenv("UI_STUB_HANG"))
        std::this_thread::sleep_for(std::chrono::minutes(10));
}
