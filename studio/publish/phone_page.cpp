// The phone card of the versions page: the live version put on a phone behind the publishing terms,
// the build's progress, its message, and the QR code of the hosted web app with its instructions.
// Sections: the picture · the card
#include "studio/publish/pages.h"
#include "studio/publish/publish.h"

#include "studio/shell/shell.h"

#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"
#include "runtime/window/panels.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

namespace studio {

using namespace tarq;

namespace {

void space(float points) { current_ui().add_space(points); }

// The phone keys describe the open project only while "phone.proj" names it.
bool phone_keys_for(const Text& project) { return state_get("phone.proj") == project; }

// Only a Go from the gate reaches phone_build_begin. After the terms page opened here for "phone"
// is accepted, nothing resumes the build, so the button has to be pressed again.
void start_clicked(const Text& project, std::int64_t version) {
    // May block the frame for one request, 15 s at most, unless the account's acceptance is
    // already stored.
    const LicenseCheck check = publish_license_check();
    if (check.gate == LicenseGate::Show)
        return publish_license_page_open("", project, "phone");
    if (check.gate == LicenseGate::Failed)
        return toast("Not built for phones: " + check.failure);
    phone_build_begin(project, version);
}

} // namespace

// ---- the picture ----

QrPicture qr_picture(std::string_view joined_rows) {
    // Undoes the join of joined_qr_rows, which strips commas from inside the rows, so every comma
    // here is a separator. The views point into joined_rows and must not outlive it.
    std::vector<std::string_view> rows;
    for (std::size_t begin = 0;;) {
        const std::size_t comma = joined_rows.find(',', begin);
        rows.push_back(joined_rows.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin));
        if (comma == std::string_view::npos)
            break;
        begin = comma + 1;
    }
    // The loop pushes one empty piece even for empty text; without this, no code at all would
    // count as one row.
    if (joined_rows.empty())
        rows.clear();
    QrPicture picture;
    picture.rows = rows.size();
    const auto n = static_cast<std::int64_t>(rows.size());
    // Each cell is 5 pixels wide, with a margin of 2 cells on every side: 21 rows give (21 + 4) *
    // 5 = 125 pixels.
    picture.side = (n + 4) * 5;
    // Everything starts light (1.0), margin included, so only the dark cells need writing below.
    picture.values.assign(static_cast<std::size_t>(picture.side * picture.side), 1.0);
    for (std::int64_t i = 0; i < n; ++i) {
        const std::string_view row = rows[static_cast<std::size_t>(i)];
        // The grid is n by n: characters past column n are ignored and a short row leaves its
        // remaining cells light, so no write lands outside the picture.
        for (std::int64_t j = 0; j < n && j < static_cast<std::int64_t>(row.size()); ++j) {
            if (row[static_cast<std::size_t>(j)] != '1')
                continue;
            // Cell (0, 0) fills pixels 10 to 14 both ways; with 21 rows the last one ends at 114,
            // leaving 115 to 124 as margin.
            for (std::int64_t y = (i + 2) * 5; y < (i + 3) * 5; ++y)
                for (std::int64_t x = (j + 2) * 5; x < (j + 3) * 5; ++x)
                    picture.values[static_cast<std::size_t>(y * picture.side + x)] = 0.0;
        }
    }
    return picture;
}

// ---- the card ----

void phone_page_draw() {
    const Text project = current_project();
    const std::int64_t version = live_version_get(project);
    label(icon("share") + "  On your phone");
    space(2);
    if (version < 1) {
        label_dim("Publish a version first. Then put it on your phone from here.");
        return;
    }
    const bool ours = phone_keys_for(project);
    const Text phase = state_get("phone.phase");
    // Returning here keeps the button away while this project's chain runs, so it can't be started
    // twice from its card.
    if (!phase.empty() && ours) {
        row_start();
        spinner();
        // Shows the version the chain was started with, since the live version may have moved on
        // meanwhile.
        label_dim("Building v" + state_get("phone.v") + " for phones (" +
                  (phase == "web" ? Text("iPhone and any phone") : Text("Android")) +
                  ")… the first time takes a few minutes.");
        row_end();
        return;
    }
    const Text n = int_to_text(version);
    label_dim("Builds the live version (v" + n + ") as a phone app: for iPhone it's a Home Screen app, for Android an "
              "app file. No app store.");
    space(4);
    if (button_primary(icon("share") + "  Put v" + n + " on your phone"))
        start_clicked(project, version);
    if (!ours)
        return;
    if (const Text message = state_get("phone.msg"); !message.empty()) {
        space(4);
        scroll_box(message, 4);
    }
    // Set only when the web answer reported hosting. It survives a failed Android build, so the
    // message above and the code below can show together.
    if (state_get("phone.url").empty())
        return;
    space(8);
    row_start();
    // Too few rows means no usable code came; the picture is left out but the address beside it
    // still shows.
    if (const QrPicture qr = qr_picture(state_get("phone.qr")); qr.rows >= kQrMinRows)
        image(qr.values, qr.side, qr.side);
    current_ui().add_space(14);
    column_centered(300, phone_install_draw);
    row_end();
}

// Handed to column_centered without arguments, so it reads what it shows from the phone keys.
void phone_install_draw() {
    const Text url = state_get("phone.url");
    label(icon("image") + "  Point your phone's camera at the code");
    label_small("Or open this address on the phone:");
    row_start();
    label_accent(url);
    if (icon_button(icon("copy"), "Copy the address")) {
        copy_text(url);
        toast(icon("check") + "  Address copied");
    }
    row_end();
    space(6);
    label_small("iPhone: in Safari tap Share, then Add to Home Screen.");
    label_small("Android: in Chrome tap Install app — or install the Android file:");
    // The hosted address of the Android file, empty until an Android answer reports hosting; the
    // saved file below doesn't depend on it.
    if (const Text apk = state_get("phone.apk"); !apk.empty()) {
        row_start();
        if (icon_button(icon("download"), "Copy the Android file's address")) {
            copy_text(apk);
            toast(icon("check") + "  Android file address copied");
        }
        label_small(apk);
        row_end();
    }
    if (const Text file = state_get("phone.file"); !file.empty())
        if (button(icon("folder") + "  Show the Android file"))
            installed_app_reveal(state_get("phone.proj"), path_resolve(file));
}

} // namespace studio
