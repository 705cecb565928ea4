/*
 * Measures the time between labelled marks and logs it as an aligned table. start() and mark()
 * append milestones to state guarded by a lock; stop() copies that state without clearing it, so
 * marking can go on and a later stop() reports the longer list. The table is formatted outside the
 * lock.
 */
#include "nvk/Stopwatch.h"

#include <fmt/format.h>
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <ctime>

namespace nvk {

namespace {

std::size_t characterCount(std::string_view text) {
    // Code points: a label of combined characters may pad differently,
    // which is acceptable for a report meant for reading.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        // Skips UTF-8 continuation bytes (10xxxxxx): "é" has two bytes but counts as one.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

void appendPadded(std::string& out, std::string_view label, std::size_t width) {
    out += label;
    const auto count = characterCount(label);
    if (count < width) out.append(width - count, ' ');
}

}  // namespace

double currentMediaTime() {
    timespec now{};
    // A monotonic clock is unaffected by changes to the wall clock. Its zero point is arbitrary,
    // so only differences between readings mean anything.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

Stopwatch::Stopwatch(Log log, std::function<double()> mediaTime)
    : log_(std::move(log)), mediaTime_(std::move(mediaTime)) {}

std::shared_ptr<Stopwatch> Log::stopwatch() const { return std::make_shared<Stopwatch>(*this); }

// Does not reset a running stopwatch: a second call adds another "Start" row.
void Stopwatch::start() { mark("Start"); }

void Stopwatch::mark(std::string label) {
    lock_.withLock([&](InternalState& state) {
        // Read under the lock, so concurrent marks are stored in the order of their times. Marks
        // at 10.0, 10.5 and 12.0 give deltas of 0, 0.5 and 1.5.
        const double now = mediaTime_();
        double previous = now;
        if (!state.lastMarkTime) {
            state.startTime = now;
            state.milestones.clear();
        } else {
            previous = *state.lastMarkTime;
        }
        state.milestones.push_back({std::move(label), now - previous});
        state.lastMarkTime = now;
    });
}

void Stopwatch::stop(LogLevel level, LogCallSite site) const {
    struct Taken {
        bool started = false;
        std::vector<Milestone> milestones;
        double total = 0;
    };
    const Taken taken = lock_.withLock([&](const InternalState& state) {
        Taken result;
        if (!state.startTime) return result;
        result.started = true;
        result.milestones = state.milestones;
        // Runs from the first mark to now, so it includes time after the last mark and can exceed
        // the sum of the rows.
        result.total = mediaTime_() - *state.startTime;
        return result;
    });
    // Reported after the lock is released: a sink may use this stopwatch.
    if (!taken.started) {
        log_.assertionFailure("Attempted to stop stopwatch never started", {},
                              NVK_LOG_SITE("stop(level:file:line:function:)"));
    }
    // Placed after the check above, so a stopwatch that was never started is reported at debug
    // level too.
    if (level == LogLevel::debug) return;
    // The closure captures taken by reference and must run before stop() returns.
    log_.logLazily(level, [&] { return report(taken.milestones, taken.total, currentDecimalSeparator()); }, {},
                   site);
}

// Rounds to two decimals and pads to six characters: 1.5 with "," gives "  1,50". Longer numbers
// are not cut.
std::string Stopwatch::formatSeconds(double seconds, std::string_view decimalSeparator) {
    std::string text = fmt::format("{:.2f}", seconds);
    if (const auto dot = text.find('.'); dot != std::string::npos) text.replace(dot, 1, decimalSeparator);
    // Counted after the replacement and in code points, because a separator may take several
    // bytes.
    const auto count = characterCount(text);
    if (count < 6) text.insert(0, 6 - count, ' ');
    return text;
}

std::string Stopwatch::report(const std::vector<Milestone>& milestones, double total,
                              std::string_view decimalSeparator) {
    // The length of "total", the label of the last row.
    std::size_t width = 5;
    for (const auto& milestone : milestones) width = std::max(width, characterCount(milestone.label));
    std::string text = "Stopwatch Results:\n";
    for (const auto& milestone : milestones) {
        appendPadded(text, milestone.label, width);
        text += " | ";
        text += formatSeconds(milestone.delta, decimalSeparator);
        text += '\n';
    }
    appendPadded(text, "total", width);
    text += " | ";
    text += formatSeconds(total, decimalSeparator);
    return text;
}

std::string Stopwatch::currentDecimalSeparator() {
    // The user's locale as the rest of the system sees it (ICU's default,
    // from LC_ALL, LC_MESSAGES and LANG), not the C library's LC_NUMERIC,
    // which depends on whether the program has called setlocale.
    UErrorCode status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(icu::Locale::getDefault(), status);
    if (U_FAILURE(status)) return ".";
    std::string separator;
    symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol).toUTF8String(separator);
    return separator.empty() ? "." : separator;
}

}  // namespace nvk
