#pragma once
// The sections of dev_step (step.cpp runs them in their order), for the developer-mode files only.
// Each acts only when its own condition holds. Main thread, inside the frame.
#include "runtime/text.h"

#include <optional>
#include <string_view>

namespace studio {

// The answer of the developer downloads (job "se-dl"): every file saved into "Developer downloads"
// with a report line, or why nothing was.
void downloads_section();
// One step of sending the outbox a frame: the next file's upload (job "se-ob"), its answer, or the
// report once every file was handled.
void outbox_section();
// The owner's alerts: "/v1/studio/alerts" (job "se-alerts") once "se.al.next" has passed, then a
// minute later; an answer with alerts becomes "se.alert".
void alerts_section();
// The answer of Studio's history (job "se-hist"): kept in "se.hist" when it is good.
void history_answer_section();

// The menu's actions: asking for the developer downloads, and arming the outbox's send with the
// folder's plain files (nothing when a send is under way).
void developer_downloads_start();
void developer_outbox_start();

// The developer folder's full path, made when missing; nothing, with the status saying why, when it
// is a shared Co-Op project, a link ("… is a link to another folder, so nothing was " + `done` …)
// or can't be made (`failure` + the system's reason).
std::optional<tarq::Text> dev_folder_make(std::string_view folder, std::string_view done, std::string_view failure);

// A name the Core or a folder listing gives that may stand as one entry of a developer folder: not
// empty, not hidden, no "/" or anything path_resolve would refuse ("\", ":", a leading "~"), no
// line break.
bool dev_plain_name(std::string_view name);

// Every 2 s: a description an AI tool left in "Studio source/.tarq-studio-submit.txt" opens the
// submit dialog with it, once no dialog is open; the file is then emptied.
void submit_marker_section();
// The answer of a pull (job "se-src"): the source written into "Studio source", or why not.
void source_answer_section();
// The answer of a submission (job "se-submit"): the id kept for the following, or why not.
void submission_answer_section();
// The following of the stored submission: "/v1/studio/status" (job "se-status") when due, or its
// answer until the submission is accepted or rejected.
void submission_follow_section();

// The clock of developer mode: Studio's, never before 1970.
double dev_now();

} // namespace studio
