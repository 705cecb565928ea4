/*
 * Reads one desktop setting as a boolean and posts kDidChangeNotification on the given center
 * whenever the setting's change callback runs.
 */
#include "nvk/ScreenReaderSetting.h"

#include <utility>

namespace nvk {

ScreenReaderSetting::ScreenReaderSetting(NotificationCenter& center, const std::string& schemaId, std::string key)
    : center_(center), setting_(schemaId, std::move(key), [this] { center_.post(kDidChangeNotification); }) {}

ScreenReaderSetting::~ScreenReaderSetting() = default;

bool ScreenReaderSetting::isEnabled() const { return setting_.boolValue(); }

}  // namespace nvk
