// Ends itself in the middle of an update's swap, as a crash or a power cut would: runs the updater
// against UPDATE_SERVER (the release key in UPDATE_KEY, the data folder UPDATE_DATA) on a file
// system that can't exchange two folders, and exits with 9 just before the staged folder takes the
// installation's name. Exits 1 when the update ended some other way.
#include "studio/shell/updater.h"

#include "runtime/entry.h"
#include "runtime/window/app_icon.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

void tarq_main() {
    studio::UpdaterSetup setup;
    setup.base_url = std::getenv("UPDATE_SERVER");
    std::ifstream key(std::getenv("UPDATE_KEY"));
    std::ostringstream pem;
    pem << key.rdbuf();
    setup.key_pem = pem.str();
    setup.own_version = "0.4.38";
    setup.data_home = std::getenv("UPDATE_DATA");
    setup.support_email = "support@tarq.example";
    setup.now = 1'800'000'000;
    setup.exchange = [](const char*, const char*) {
        errno = EINVAL;
        return -1;
    };
    int renames = 0;
    setup.rename = [&renames](const char* from, const char* to) {
        if (++renames == 2)
            _exit(9);
        return ::rename(from, to);
    };
    const tarq::JobResult result = studio::update_install(setup);
    std::printf("%s\n", result.output.c_str());
    std::fflush(stdout);
    _exit(1);
}
