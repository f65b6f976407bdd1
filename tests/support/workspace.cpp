// The throwaway home folder of file and path tests.
#include "tests/support/workspace.h"

#include <filesystem>

namespace tarq::testing {

// Gives a test its own home folder and environment. m_home is declared before the ScopedEnv
// members, so its path exists when HOME is set and the folder outlives both of them.
TempWorkspace::TempWorkspace(bool make_root)
    : m_env_home("HOME", m_home.str()), m_env_profile("USERPROFILE", std::nullopt) {
    if (make_root)
        std::filesystem::create_directories(root());
}

std::string TempWorkspace::root() const { return m_home.str() + "/Desktop/Tarq Studio"; }

std::string TempWorkspace::write(const std::string& relative, const std::string& content) const {
    return m_home.write("Desktop/Tarq Studio/" + relative, content);
}

} // namespace tarq::testing
