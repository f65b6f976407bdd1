#pragma once
// The secret store: small private values by key name, kept in the Secret Service (service "Tarq",
// the key as attribute) or, when that refuses, in one private file per key under the configuration
// folder. Values are cached for the run, so a value read every frame costs one lookup per run.
#include "runtime/text.h"

#include <source_location>
#include <string>
#include <string_view>

namespace tarq {

// The fallback file's value when the key has one (it is there only when the latest set or delete
// could not reach the service, so it is newer than any entry; that entry is cleared when the
// service answers), else the Secret Service's value, else "" (also for a file that is not UTF-8).
// Never fails. Main thread (any thread is safe).
Text keychain_get(std::string_view key);
// Stores the value in the Secret Service and removes the key's fallback file; when the Secret
// Service refuses, writes the fallback file (folder 0700, file 0600) instead. Fails with
// "keychain_set: no keychain and can't save privately: {error}" when the folder cannot be made
// (or the configuration folder is not absolute) and "keychain_set: {error}" when the file cannot
// be written, and "keychain_set: can't remove the older fallback file {path}: {error}" when the
// Secret Service took the value but a fallback file that would win over it can't be removed. The
// value never appears in a failure.
void keychain_set(std::string_view key, std::string_view value,
                  std::source_location loc = std::source_location::current());
// Removes the key's Secret Service entry and its fallback file; missing ones are no error. When the
// service keeps its entry (a locked keyring), an empty fallback file stands in for the delete.
void keychain_delete(std::string_view key);

// The key's fallback file: {config}/tarq/keys/{name}, where {config} is XDG_CONFIG_HOME when set
// and not empty, else $HOME/.config, else $USERPROFILE/.config, else ".config" (relative, refused
// by the store), and {name} keeps A-Z, a-z, 0-9, "_" and "-" and writes every other byte as %XX.
std::string keychain_file_path(std::string_view key);

// For tests: forgets the cached values and whether the Secret Service answered, so the next call
// reads the environment again (TARQ_SECRET_SERVICE=off keeps the Secret Service out, for tests and
// test runs of programs) and probes the service again.
void keychain_reset_for_tests();

} // namespace tarq
