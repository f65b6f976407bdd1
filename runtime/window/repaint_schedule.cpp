// The repaint deadline and the frame host's rules for frames that no input causes.
#include "runtime/window/repaint_schedule.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace tarq {

void RepaintSchedule::request(double now, double delay_s) {
    double at = now + repaint_delay_clamp(delay_s);
    // A request at 10 for 1 s sets 11; one at 10.2 for 0.5 s moves it forward to 10.7.
    if (!m_deadline || at < *m_deadline)
        m_deadline = at;
}

std::optional<int> RepaintSchedule::wait_ms(double now) const {
    if (!m_deadline)
        return std::nullopt;
    double left = *m_deadline - now;
    if (left <= 0)
        return 0;
    double ms = std::ceil(left * 1000.0);
    // Compared as a double first, because converting a value outside the range of int is
    // undefined.
    return ms >= double(INT_MAX) ? INT_MAX : int(ms);
}

void RepaintSchedule::request_settling(double now, bool needed) {
    if (!needed) {
        m_settling = 0;
        return;
    }
    // The count stays at three until a call with `needed` false resets it.
    if (m_settling >= 3)
        return;
    ++m_settling;
    request(now, 0);
}

std::optional<double> hover_repaint_delay(bool pointer_in_window, double stationary_s, double frame_s,
                                          double hover_delay_s) {
    // The toolkit sums frame times in single precision: land safely past the delay.
    constexpr double kMargin = 0.02;
    if (!pointer_in_window)
        return std::nullopt;
    // With a delay of 0.5 and a rest of 0.2 this gives 0.32.
    if (stationary_s < hover_delay_s)
        return hover_delay_s - std::max(stationary_s, 0.0) + kMargin;
    // True only in the frame that crossed the delay: 0.51 rested with a frame of 0.02 was 0.49
    // before.
    if (stationary_s - frame_s < hover_delay_s)
        return 0.0;
    return std::nullopt;
}

std::optional<double> host_repaint_delay(const HostActivity& activity) {
    // Tested from the shortest delay to the longest, so the most urgent reason wins.
    if (activity.frame_limit_set || activity.scripted)
        return 0.0;
    if (activity.toasts_showing)
        return 0.5;
    if (activity.job_pending || activity.listener_open)
        return 1.0;
    return std::nullopt;
}

double repaint_delay_clamp(double seconds) {
    // Infinity also ends here and gives 0, not the upper limit.
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0.0;
    return std::min(std::round(seconds * 1e9) / 1e9, 1e9);
}

} // namespace tarq
