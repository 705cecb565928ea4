#pragma once
// The narrow hook through which localization reports what it cannot show
// to its caller: a table that failed to load (lookups then go on with a
// fallback table) and a translation whose conversions do not match its
// arguments (the English default is used instead).
//
// By default a load failure is printed to standard output as its message
// and a line end, and a format mismatch is dropped. The logging layer (or a
// test) installs its own reporter with setLocalizationReporter. Reporters
// are called on the thread that hit the problem, possibly while a
// localization lock is held: they must not look texts up.

#include <functional>
#include <string_view>

namespace nvk {

enum class LocalizationEvent {
    // message: "Error loading localization: " and the error's textual form.
    loadFailure,
    // message: the format key whose translation was rejected.
    formatMismatch,
};

using LocalizationReporter = std::function<void(LocalizationEvent, std::string_view message)>;

// Replaces the reporter for the whole process; an empty function restores
// the default. Returns the previous reporter (empty for the default).
LocalizationReporter setLocalizationReporter(LocalizationReporter reporter);

void reportLocalizationEvent(LocalizationEvent event, std::string_view message);

}  // namespace nvk
