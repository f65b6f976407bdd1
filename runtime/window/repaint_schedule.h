#pragma once
// When the next frame is due. Pure logic: every time is handed in, as seconds on one monotonic clock,
// so that the event loop and the tests can bring their own.
#include <optional>

namespace tarq {

// The earliest frame asked for since the last frame started.
class RepaintSchedule {
public:
    // Asks for a frame at now + delay_s at the latest; an earlier request stays.
    void request(double now, double delay_s);
    // The frame starting now answers every request made so far.
    void frame_started() { m_deadline.reset(); }
    // True when a requested frame's time has come.
    bool due(double now) const { return m_deadline && *m_deadline <= now; }
    // How long the event loop may sleep: nothing = until an event comes, else milliseconds rounded up
    // so that it never wakes before the deadline (0: draw now).
    std::optional<int> wait_ms(double now) const;
    std::optional<double> deadline() const { return m_deadline; }
    // Asks for a frame at once while `needed` (a window the toolkit hid for one frame while it
    // learnt its size), but for at most three frames in a row, so that a window hidden frame after
    // frame cannot keep the loop busy.
    void request_settling(double now, bool needed);

private:
    std::optional<double> m_deadline;
    int m_settling = 0; // frames in a row asked for by request_settling
};

// The frame a resting pointer needs for the toolkit's hover delays (tooltips). The toolkit looks at
// how long the pointer has rested only in the frame after the one that counted it, so: while the pointer
// is in the window and has rested `stationary_s` of the `hover_delay_s`, a little after the rest is
// over; in the frame whose `frame_s` made the rest long enough, one more at once; after that nothing
// (the window goes idle), and nothing either when the pointer is elsewhere.
std::optional<double> hover_repaint_delay(bool pointer_in_window, double stationary_s, double frame_s,
                                          double hover_delay_s);

// What keeps the frame host drawing without input.
struct HostActivity {
    bool toasts_showing = false;
    bool job_pending = false;
    bool listener_open = false; // the sign-in listener waits for its redirect
    bool frame_limit_set = false;
    bool scripted = false;
};

// The delay of the frame the host's own rules ask for: at once while a frame limit or a script runs,
// 0.5 s while toasts show, 1 s while a job is pending or the sign-in listener is open; else nothing.
std::optional<double> host_repaint_delay(const HostActivity& activity);

// A program's delay in seconds made fit for a clock: rounded to the nanosecond; not a finite number
// or negative gives 0; at most a billion seconds.
double repaint_delay_clamp(double seconds);

} // namespace tarq
