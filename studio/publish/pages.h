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
// The phone card: putting the live version on a phone, the build's progress and message, and the
// QR code with the address and install instructions once the Core hosts it.
void phone_page_draw();
// The instruction column beside the QR code: the address and its copy button, the steps for
// iPhone and Android, the Android file's address and the button that shows the saved file.
void phone_install_draw();

// The QR code's picture: 5 x 5 pixels a module, a quiet zone of 2 modules, 1 light and 0 dark.
struct QrPicture {
    std::size_t rows = 0;        // rows in the joined text
    std::int64_t side = 0;       // (rows + 4) x 5
    std::vector<double> values;  // side x side, row by row from the top
};
// The picture of "phone.qr"'s rows joined by ","; a row's first `rows` characters are read, "1" dark.
QrPicture qr_picture(std::string_view joined_rows);
// Codes of fewer rows than this are not drawn.
inline constexpr std::size_t kQrMinRows = 21;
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
