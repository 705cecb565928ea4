#pragma once
// Values of the person's own (a birthday, a chosen voice, a consent, a
// stored settings response) inside a log message. personalLogValue() marks
// the value; every sink on this machine (the unified log, standard error,
// test recorders) gets the message with the value as it is, and the sinks
// that send records off the machine (those that are also a RemoteLogSink)
// get it with "<private>" in the value's place. The marks are two control characters
// that personalLogValue() removes from the value itself; a stray opening
// mark elsewhere in a message hides the rest of it from remote sinks,
// which can only hide more, never less. Any thread.

#include <string>
#include <string_view>

namespace nvk {

// Marks a sink (a LoggerProtocol) that sends records off this machine:
// its messages come with personal values left out.
class RemoteLogSink {
public:
    virtual ~RemoteLogSink() = default;
};

// What remote sinks see instead of a personal value.
inline constexpr std::string_view kPrivateLogValue = "<private>";

// The value, marked as personal (for concatenation into a message).
std::string personalLogValue(std::string_view value);

// Whether the message holds a mark (one search of two bytes).
bool hasPersonalLogValues(std::string_view message);
// The message for local sinks: the marks removed, the values kept.
std::string messageShowingPersonalValues(std::string_view message);
// The message for remote sinks: every marked value replaced.
std::string messageWithoutPersonalValues(std::string_view message);

}  // namespace nvk
