#pragma once
// The versions page's cards, drawn only by the page itself. Main thread, inside the frame.

#include "runtime/text.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace studio {

// What the Publish card says for the current project, worked out from the record, the changes and
// "pub.phase".
struct PublishCardTexts {
    tarq::Text status;                 // after the rocket: "Not published yet" or "Live: version v3"
    tarq::Text changes_header;         // "2 changes since v3:", "" when nothing changed
    std::vector<tarq::Text> changes;   // the change lines
    bool checking = false;             // the spinner and "Checking with Tarq…" instead of Publish
    tarq::Text publish;                // after the rocket: "  Publish v4"
};
PublishCardTexts publish_card_texts();

// The heading, the explanation and the cards: Publish, phone (developers only) and history.
void versions_page_draw();
// The Publish card: what is live, what changed since, the note, Publish and Preview, the last message.
void publish_card_draw();
// Not built yet: the phone card.
inline void phone_page_draw() {}
// The kept versions, newest first, each with Restore, Rollback (when not live) and Preview.
void versions_history_draw();

// Makes the kept version live again: the record rewritten with it and the same history, the
// desktop app rebuilt from its folder. Refuses a version whose folder holds no version file, and
// does nothing for a versions area reached through a link.
void version_rollback(std::string_view project, std::int64_t version);
// Builds and runs the kept version as the preview (job "compile", taken by build_step); only while
// "phase" is empty, else a toast.
void version_preview(std::string_view project, std::int64_t version);

} // namespace studio
