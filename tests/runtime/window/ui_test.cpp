// The current-Ui context without a window: placement in rows and columns, closing what was left open,
// the misuse failures and ids from call order.
#include "runtime/window/ui.h"

#include "runtime/failure.h"
#include "tests/support/window/headless.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

namespace tarq {
namespace {

using testing::BodyApp;
using testing::HeadlessWindow;
using testing::run_ui_frame;

// A plain top-down Ui of that size at the origin, as a container would hand to its body.
Ui region(float width, float height) {
    // The spacing is read from the ImGui style at the moment of the call, so an ImGui context has
    // to exist by then. The tests here call this inside a frame.
    return Ui(ImRect(0, 0, width, height), Flow::TopDown, CrossAlign::Min, 99, ImGui::GetStyle().ItemSpacing);
}

// An item of that size in the current Ui; its rect.
ImRect item(float width, float height) { return ui_add_item(current_ui(), ImVec2(width, height), ItemSense::None).rect; }

// A mismatch is reported at these lines and not at the caller's, so a test that loops over cases
// sets a SCOPED_TRACE to tell which case failed. All four sides are compared even when the first
// one differs.
void expect_rect(const ImRect& r, float x0, float y0, float x1, float y1) {
    EXPECT_FLOAT_EQ(r.Min.x, x0);
    EXPECT_FLOAT_EQ(r.Min.y, y0);
    EXPECT_FLOAT_EQ(r.Max.x, x1);
    EXPECT_FLOAT_EQ(r.Max.y, y1);
}

// The table pins down three rules: the count is clamped to 1 to 12, the gaps of 12 come off the
// width before it is divided, and no column gets narrower than 40. The last rule wins over
// fitting, so columns may run past the available width.
TEST(Columns, WidthsAndOffsetsFollowTheCountAndTheAvailableWidth) {
    struct Case {
        std::int64_t n;
        float width;
        std::size_t columns;
        float column_width;
    };
    // The last row is the largest count without the floor: (1200 - 132) / 12 = 89. Counts of 0 and
    // -5 behave as 1, which has no gap and takes the whole 300.
    const Case cases[] = {
        {3, 300, 3, 92},  // (300 - 24) / 3
        {3, 100, 3, 40},  // the 40-point floor: the third ends at 144, past the available width
        {0, 300, 1, 300}, {1, 300, 1, 300}, {-5, 300, 1, 300},
        {20, 300, 12, 40}, // (300 - 132) / 12 = 14, raised to 40
        {12, 1200, 12, 89},
    };
    HeadlessWindow window;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "n " << c.n << " in " << c.width);
        std::vector<ImRect> columns;
        run_ui_frame(window, [&] {
            Ui parent = region(c.width, 200);
            with_ui(parent, [&] {
                columns_start(c.n);
                // The rect is recorded before moving on, so entry i is the column reached after i
                // calls of next_column. The two extra passes show what calls past the last column
                // do: with 3 columns, entries 3 and 4 come from the third and fourth call.
                for (std::size_t i = 0; i < c.columns + 2; ++i) {
                    columns.push_back(current_ui().max_rect());
                    next_column();
                }
                columns_end();
            });
        });
        // Fatal, because the checks below index up to c.columns + 1.
        ASSERT_EQ(columns.size(), c.columns + 2);
        for (std::size_t i = 0; i < c.columns; ++i) {
            // The gap of 12 is the column set's own and doesn't come from ItemSpacing. For 3
            // columns in 300 the left edges are 0, 104 and 208, and the third column ends at
            // exactly 300.
            float left = float(i) * (c.column_width + 12);
            expect_rect(columns[i], left, 0, left + c.column_width, 200);
        }
        // More next_column calls than columns stay on the last one.
        expect_rect(columns[c.columns], columns[c.columns - 1].Min.x, 0, columns[c.columns - 1].Max.x, 200);
        expect_rect(columns[c.columns + 1], columns[c.columns - 1].Min.x, 0, columns[c.columns - 1].Max.x, 200);
    }
}

// The second column is the taller one, and its height is made of two items and the spacing between
// them. A set that measured the first column, or just the last item, would put the next item too
// high.
TEST(Columns, TheNextItemGoesBelowTheTallestColumn) {
    HeadlessWindow window;
    ImRect after;
    run_ui_frame(window, [&] {
        Ui parent = region(300, 500);
        with_ui(parent, [&] {
            item(10, 10);
            columns_start(2);
            item(50, 20);
            next_column();
            item(50, 70);
            item(50, 5);
            columns_end();
            after = item(10, 10);
        });
    });
    const ImVec2 s = ImGui::GetStyle().ItemSpacing;
    const float columns_top = 10 + s.y;
    // The column set is 75 + s.y high and one more s.y separates it from the next item, hence 2 *
    // s.y. With a spacing of 8, say, the set starts at 18 and the item at 18 + 75 + 16 = 109.
    expect_rect(after, 0, columns_top + 70 + s.y + 5 + s.y, 10, columns_top + 75 + 2 * s.y + 10);
}

// The tallest item is the middle one, so neither the first nor the last item's height can pass for
// the row's.
TEST(Rows, ItemsRunLeftToRightAndTheNextItemGoesBelowTheTallest) {
    HeadlessWindow window;
    std::vector<ImRect> placed;
    run_ui_frame(window, [&] {
        Ui parent = region(400, 500);
        with_ui(parent, [&] {
            row_start();
            placed.push_back(item(30, 10));
            placed.push_back(item(40, 30));
            placed.push_back(item(20, 20));
            row_end();
            placed.push_back(item(10, 10));
        });
    });
    const ImVec2 s = ImGui::GetStyle().ItemSpacing;
    ASSERT_EQ(placed.size(), 4u);
    // Items sit at the top of the row.
    expect_rect(placed[0], 0, 0, 30, 10);
    expect_rect(placed[1], 30 + s.x, 0, 70 + s.x, 30);
    expect_rect(placed[2], 70 + 2 * s.x, 0, 90 + 2 * s.x, 20);
    // Back at the parent's left edge, one spacing below the 30 points of the tallest item. The
    // 20-point item placed last has no say in it.
    expect_rect(placed[3], 0, 30 + s.y, 10, 40 + s.y);
}

TEST(Rows, ARightRowPlacesFromTheRightEdgeCentredInItsOneLineHeight) {
    HeadlessWindow window;
    std::vector<ImRect> placed;
    run_ui_frame(window, [&] {
        Ui parent = region(400, 500);
        with_ui(parent, [&] {
            row_start();
            placed.push_back(item(100, 14)); // a title at the left
            row_start_right();
            placed.push_back(item(20, 26)); // first call: rightmost
            placed.push_back(item(30, 14));
            // Two rows are open here: the first call closes the right row, the second the row
            // around it.
            row_end();
            row_end();
            placed.push_back(item(10, 10));
        });
    });
    const ImVec2 s = ImGui::GetStyle().ItemSpacing;
    ASSERT_EQ(placed.size(), 4u);
    // Centred in the 28 points: (28 - 26) / 2 = 1 gives 1 to 27 here, and (28 - 14) / 2 = 7 gives
    // 7 to 21 for the next item, which goes one spacing further left.
    expect_rect(placed[1], 380, 1, 400, 27);
    expect_rect(placed[2], 380 - s.x - 30, 7, 380 - s.x, 21);
    // The right row is 28 points high (26 + 2) however small its items.
    expect_rect(placed[3], 0, 28 + s.y, 10, 38 + s.y);
}

// The tall row is higher than the 20-point bar it is opened in, so it has to be centred on the
// bar's middle. Starting it at the bar's top would put its item lower than the item beside it.
TEST(Rows, ATallRowIsOneLineHighAndInABarCentredLikeTheBarsItems) {
    HeadlessWindow window;
    std::vector<ImRect> placed;
    run_ui_frame(window, [&] {
        Ui bar(ImRect(0, 0, 400, 20), Flow::LeftToRight, CrossAlign::Centre, 98, ImGui::GetStyle().ItemSpacing);
        with_ui(bar, [&] {
            placed.push_back(item(30, 14));
            row_start_tall();
            placed.push_back(item(40, 14));
            row_end();
        });
        Ui parent = region(400, 500);
        with_ui(parent, [&] {
            row_start_tall();
            placed.push_back(item(40, 14));
            row_end();
            placed.push_back(item(10, 10));
        });
    });
    const ImVec2 s = ImGui::GetStyle().ItemSpacing;
    ASSERT_EQ(placed.size(), 4u);
    // The centres are compared with each other, not with a number: what matters is that an item in
    // the tall row lines up with one placed directly in the bar.
    EXPECT_FLOAT_EQ(placed[1].GetCenter().y, placed[0].GetCenter().y);
    EXPECT_FLOAT_EQ(placed[1].Min.x, 30 + s.x);
    // 28 points (26 + 2) high, items centred in it.
    expect_rect(placed[2], 0, 7, 40, 21);
    expect_rect(placed[3], 0, 28 + s.y, 10, 38 + s.y);
}

TEST(UiFrame, WhatABodyLeavesOpenIsClosedIntoItAndWhatAFrameLeavesOpenIsGoneByTheNext) {
    HeadlessWindow window;
    // Read before the table is built, since the expected rects in it are made from these values.
    const float sx = ImGui::GetStyle().ItemSpacing.x, sy = ImGui::GetStyle().ItemSpacing.y;
    struct Case {
        const char* what;
        std::function<void()> body;        // leaves things open
        ImRect body_used;                  // what the body's Ui holds once they are closed
        std::function<void()> frame_rest;  // leaves something open at the frame's end
        std::function<void()> next_frame;  // finds nothing open
        const char* message;
    };
    const Case cases[] = {
        {"rows",
         [] {
             // The inner row starts at 10 + sx, after the first item, and its item ends 10 further
             // on. The height stays 40, from the outer row's item.
             row_start();
             item(10, 40);
             row_start();
             item(10, 10);
         },
         ImRect(0, 0, 10 + sx + 10, 40), [] { row_start(); }, [] { row_end(); }, "row_end() without row_start()"},
        {"columns, with a row inside one",
         [] {
             // Two columns in 400 are (400 - 12) / 2 = 194 wide, so the second starts at 206. The
             // used width ends with the item there, at 216, and not with the column at 400.
             columns_start(2);
             item(10, 10);
             next_column();
             item(10, 60);
             row_start();
             item(10, 5);
         },
         ImRect(0, 0, 206 + 10, 60 + sy + 5), [] { columns_start(3); }, [] { columns_end(); },
         "columns_end() without columns_start()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImRect body_used{}, after{};
        run_ui_frame(window, [&] {
            Ui parent = region(400, 500);
            with_ui(parent, [&] {
                // The child covers the parent's area but is placed by an explicit rect, which
                // takes no room in the parent: the item added afterwards still lands at the
                // origin.
                Ui body_ui = ui_child(current_ui(), ImRect(0, 0, 400, 500), Flow::TopDown, CrossAlign::Min);
                with_ui(body_ui, c.body);
                // Read after with_ui has returned, because the rows and columns left open count
                // towards the body's Ui once they have been closed into it.
                body_used = body_ui.min_rect();
                // In the parent again, not in a row or column of the body.
                after = item(5, 5);
                c.frame_rest();
            });
            // The same leftover again, this time in the frame's own Ui and not inside a with_ui
            // body, so it stays open until the frame itself ends.
            c.frame_rest();
        });
        expect_rect(body_used, c.body_used.Min.x, c.body_used.Min.y, c.body_used.Max.x, c.body_used.Max.y);
        expect_rect(after, 0, 0, 5, 5);
        std::string next;
        // An end call that fails is the proof that nothing was carried over. Had the earlier
        // frame's row or column set survived, the call would close it and the message would be
        // "(no failure)".
        run_ui_frame(window, [&] { next = testing::failure_message(c.next_frame); });
        EXPECT_EQ(next, c.message);
    }
}

// The column set is never ended by the program. row_end has to close it first and count its 30
// points into the row, or the next item would overlap the column's item.
TEST(Rows, ClosingARowClosesTheColumnSetOpenedInsideIt) {
    HeadlessWindow window;
    ImRect after{};
    std::string columns_left;
    run_ui_frame(window, [&] {
        Ui parent = region(400, 500);
        with_ui(parent, [&] {
            row_start();
            columns_start(2);
            item(10, 30);
            row_end();
            after = item(5, 5);
            columns_left = testing::failure_message([] { columns_end(); });
        });
    });
    expect_rect(after, 0, 30 + ImGui::GetStyle().ItemSpacing.y, 5, 35 + ImGui::GetStyle().ItemSpacing.y);
    EXPECT_EQ(columns_left, "columns_end() without columns_start()");
}

// Misplaced end calls are reported at the program's own file, while next_column is reported at
// ui.cpp. Just the file is compared, not the line.
TEST(UiMisuse, EachMisuseFailsWithItsMessageAtTheRightPosition) {
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* message;
        bool at_program_line;
    };
    const Case cases[] = {
        {"row_end alone", [] { row_end(); }, "row_end() without row_start()", true},
        {"row_end once too often", [] { row_start(); row_end(); row_end(); }, "row_end() without row_start()", true},
        {"next_column alone", [] { next_column(); }, "next_column() without columns_start()", false},
        {"columns_end alone", [] { columns_end(); }, "columns_end() without columns_start()", true},
        {"a body closing its caller's row",
         [] {
             // This row belongs to the frame's Ui. Inside with_ui an end call sees what was opened
             // in that body and nothing of the caller's, so it fails although a row is open.
             row_start();
             Ui body = region(10, 10);
             with_ui(body, [] { row_end(); });
         },
         "row_end() without row_start()", true},
        {"a body closing its caller's columns",
         [] {
             columns_start(2);
             Ui body = region(10, 10);
             with_ui(body, [] { columns_end(); });
         },
         "columns_end() without columns_start()", true},
    };
    HeadlessWindow window;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<Failure> failure;
        run_ui_frame(window, [&] {
            // Caught inside the frame body, so the frame ends normally and the same window can
            // serve the next case.
            try {
                c.call();
            } catch (const Failure& f) {
                failure = f;
            }
        });
        // Fatal, because the lines below dereference the optional, which is empty if the call
        // didn't throw.
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), c.message);
        if (c.at_program_line)
            EXPECT_EQ(failure->file(), "tests/runtime/window/ui_test.cpp");
        else
            EXPECT_EQ(failure->file(), "runtime/window/ui.cpp");
    }
}

TEST(UiMisuse, AWidgetOutsideTheFrameOrOnAnotherThreadFails) {
    // Checked before a window exists, so the failure can't depend on one having been created.
    EXPECT_EQ(testing::failure_message([] { current_ui(); }), kNoFrameMessage);
    EXPECT_EQ(testing::failure_message([] { row_start(); }), kNoFrameMessage);
    EXPECT_FALSE(ui_in_frame());

    HeadlessWindow window;
    std::string from_job, on_window_thread;
    // Starts as true, the opposite of the expected value, so the check fails if the job never
    // writes it.
    bool job_in_frame = true;
    run_ui_frame(window, [&] {
        std::thread job([&] {
            job_in_frame = ui_in_frame();
            from_job = testing::failure_message([] { current_ui(); });
        });
        // Joined inside the frame body: the frame is thus open on the window thread the whole time
        // the job looks for it, and the job's results are written before they are read.
        job.join();
        on_window_thread = testing::failure_message([] { current_ui(); });
    });
    EXPECT_EQ(from_job, kNoFrameMessage);
    EXPECT_FALSE(job_in_frame);
    EXPECT_EQ(on_window_thread, "(no failure)");
    // After the frame the context is empty again.
    EXPECT_EQ(testing::failure_message([] { current_ui(); }), kNoFrameMessage);
}

TEST(UiMisuse, AFrameThatFailsLeavesNothingBehindForTheNext) {
    HeadlessWindow window;
    std::string next;
    BodyApp failing([] {
        try {
            // The failure leaves ui_frame with a row and a column set open and is caught just
            // outside it, so ui_frame has to clean up while the exception passes through.
            ui_frame([] {
                row_start();
                columns_start(2);
                fail("stop");
            });
        } catch (const Failure&) {
        }
    });
    window.frame(failing);
    EXPECT_FALSE(ui_in_frame());
    // If the failed frame's row were still open, this row_end would succeed.
    run_ui_frame(window, [&] { next = testing::failure_message([] { row_end(); }); });
    EXPECT_EQ(next, "row_end() without row_start()");
}

// The body fails with a row and a column set of its own open while the caller has a row open too.
// Unwinding must close the body's and leave the caller's alone.
TEST(UiMisuse, ABodyThatFailsLeavesTheCallersUiCurrentAndNothingOfItsOwnOpen) {
    HeadlessWindow window;
    ImRect after{};
    std::string body_failure, second_end;
    run_ui_frame(window, [&] {
        Ui parent = region(400, 500);
        with_ui(parent, [&] {
            row_start();
            item(30, 10);
            body_failure = testing::failure_message([] {
                Ui body = region(100, 100);
                with_ui(body, [] {
                    row_start();
                    columns_start(2);
                    fail("stop");
                });
            });
            after = item(5, 5); // in the row again
            row_end();
            // The caller's row is closed by the call before. If the body's row had been left
            // behind, this second call would find it and not fail.
            second_end = testing::failure_message([] { row_end(); });
        });
    });
    EXPECT_EQ(body_failure, "stop");
    // To the right of the 30-point item and at the row's top, which shows that the caller's row is
    // both current and still open.
    expect_rect(after, 30 + ImGui::GetStyle().ItemSpacing.x, 0, 35 + ImGui::GetStyle().ItemSpacing.x, 5);
    EXPECT_EQ(second_end, "row_end() without row_start()");
}

// The four ids come from different places: the plain Ui, a row, a column inside that row, and a
// second row. All the items have the same size and sense, so nothing but their place in the call
// order tells them apart.
TEST(UiIds, CallOrderGivesTheSameIdsEveryFrameAndDistinctIdsWithinOne) {
    HeadlessWindow window;
    auto draw = [](std::vector<ImGuiID>& ids) {
        ids.push_back(ui_add_item(current_ui(), ImVec2(10, 10), ItemSense::Click).id);
        row_start();
        ids.push_back(ui_add_item(current_ui(), ImVec2(10, 10), ItemSense::Click).id);
        columns_start(2);
        next_column();
        ids.push_back(ui_add_item(current_ui(), ImVec2(10, 10), ItemSense::Click).id);
        columns_end();
        row_end();
        row_start();
        ids.push_back(ui_add_item(current_ui(), ImVec2(10, 10), ItemSense::Click).id);
        row_end();
    };
    std::vector<ImGuiID> first, second;
    run_ui_frame(window, [&] { draw(first); });
    run_ui_frame(window, [&] { draw(second); });
    EXPECT_EQ(first, second);
    // adjacent_find compares neighbours, so equal ids have to be sorted next to each other first.
    // A copy is sorted to leave the call order in `first` as it was.
    std::vector<ImGuiID> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(ui_pair_id("tarq-scroll", "chat"), ui_pair_id("tarq-scroll", "chat"));
    // Both pairs read "tarq-scrollchat" when joined, so an id made from the bare concatenation
    // would be the same for the two.
    EXPECT_NE(ui_pair_id("tarq-scroll", "chat"), ui_pair_id("tarq-scrollc", "hat"));
}

TEST(UiFrame, TheImageCounterStartsAtZeroEveryFrame) {
    HeadlessWindow window;
    std::vector<std::uint64_t> numbers;
    for (int frame = 0; frame < 2; ++frame)
        run_ui_frame(window, [&] {
            // Two calls a frame show both halves of the rule: the number goes up within a frame,
            // and the second frame begins at 0 again instead of going on with 2.
            numbers.push_back(ui_next_image_number());
            numbers.push_back(ui_next_image_number());
        });
    EXPECT_EQ(numbers, (std::vector<std::uint64_t>{0, 1, 0, 1}));
}

} // namespace
} // namespace tarq
