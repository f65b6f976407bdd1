#pragma once
// Co-Op file sync's services. Main thread.
#include "studio/sync/path_filter.h"

#include "runtime/text.h"

#include <string_view>

namespace studio {

// ---- state keys ----

// A project key: prefix + project ("sp.seq:" + "Garden").
tarq::Text sync_project_key(std::string_view prefix, std::string_view project);
// A file key: prefix + project + "/" + path ("sp.rev:" + "Garden/notes/plan.tqp").
tarq::Text sync_file_key(std::string_view prefix, std::string_view project, std::string_view path);
// True when the "\n"-ended list holds the item as a whole line.
bool list_has_line(std::string_view list, std::string_view item);
// Appends item + "\n" to the list under the key.
void list_append_line(std::string_view key, std::string_view item);

// ---- which files sync ----

// The project's syncable plain files, one project-relative path + "\n" each, depth first in byte
// order. A path equal, ignoring letter case, to one listed before it or to another known path whose
// last synced version is no deletion is left out and toasted once per run, since Windows teammates
// would see one file.
tarq::Text sync_list_files(std::string_view project);

// ---- recording and forgetting ----

// The path is in step with the space at this revision and text hash ("" after a deletion).
void sync_record_file(std::string_view project, std::string_view path, std::string_view revision,
                      std::string_view sha);
// Clears the project's sync state keys so that the next sync step loads it afresh from disk.
void sync_forget_project(std::string_view project);

// ---- shared projects ----

// The project's Co-Op space id: its ".tarq/space.txt" trimmed; empty when it has none, and when the
// project folder or its ".tarq" is a link (such a project is never trusted as shared). Reads the disk.
tarq::Text project_space_id(std::string_view project);
// True when the project has a space id. The answer is kept in "isp:" + project for 3 s; emptying
// "isp:" + project + ":t" makes the next call read the file again. False for an empty name, which
// touches no state.
bool project_is_shared(std::string_view project);

// The part of an e-mail address before its first "@"; the whole text when it has none.
tarq::Text email_short_name(std::string_view email);

// Not built yet: the per-frame Co-Op sync step.
inline void sync_step() {}

} // namespace studio
