#pragma once
// The sections of dev_step (step.cpp runs them in their order), for the developer-mode files only.
// Each acts only when its own condition holds. Main thread, inside the frame.
#include "runtime/text.h"

#include <string_view>

namespace studio {

// Not built yet: the answers of the developer downloads, the outbox's sending, the owner's alerts
// and the answer of Studio's history.
inline void downloads_section() {}
inline void outbox_section() {}
inline void alerts_section() {}
inline void history_answer_section() {}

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
