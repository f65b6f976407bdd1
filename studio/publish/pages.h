#pragma once
// The versions page's cards, drawn only by the page itself. Main thread, inside the frame.

#include "runtime/text.h"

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
// Not built yet: the phone card and the list of kept versions.
inline void phone_page_draw() {}
inline void versions_history_draw() {}

} // namespace studio
