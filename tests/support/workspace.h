#pragma once
// A throwaway home folder: HOME points at a fresh TempDir (USERPROFILE unset) for the fixture's
// lifetime, so the workspace root lies inside it.
#include "tests/support/support.h"

#include <string>

namespace tarq::testing {

class TempWorkspace {
public:
    // Makes the workspace root too unless told not to.
    explicit TempWorkspace(bool make_root = true);
    const TempDir& home() const { return m_home; }
    // home + "/Desktop/Tarq Studio"
    std::string root() const;
    // root + "/" + relative
    std::string at(const std::string& relative) const { return root() + "/" + relative; }
    // Writes a file below the root (parents made); returns its full path.
    std::string write(const std::string& relative, const std::string& content) const;

private:
    TempDir m_home;
    ScopedEnv m_env_home;
    ScopedEnv m_env_profile;
};

} // namespace tarq::testing
