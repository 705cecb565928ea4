#pragma once
// Shared by the API core tests: the process's logs routed into one journal
// (configured once per process), and JSON texts decoded with the API
// decoder.

#include "RecordingSink.h"

#include "nvk/APICoding.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nvk::test_support {

// The journal every log of the test process writes to.
std::shared_ptr<Journal> apiLogJournal();
// The "log" events of one log since the journal was last looked at.
std::vector<JournalEvent> takeLogEvents(std::string_view logName);

template <class T>
T decodeAPI(std::string_view json) {
    return APICoding::decoder().decode<T>(json);
}

std::vector<std::uint8_t> bytesOf(std::string_view text);

}  // namespace nvk::test_support
