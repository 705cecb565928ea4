#pragma once
// Names of the user-defaults suites that components keep their own settings
// in: the application identifier base, ".", the component's name.

#include "nvk/UserDefaults.h"

#include <memory>
#include <string>
#include <string_view>

namespace nvk {

// "com.norvik.chat"; in a test run, "com.norvik.chat." and the process
// identifier, so that each test process has suites of its own.
std::string applicationIdentifierBase(bool isRunningTests, long processIdentifier);
// The base of this process, computed once (thread-safe), from
// BuildInfo::isRunningTests and the process identifier.
const std::string& applicationIdentifierBase();

std::string defaultsSuiteName(std::string_view name);
// `UserDefaults.appSuite`: null when the suite name is refused.
std::shared_ptr<UserDefaults> appSuiteDefaults(std::string_view name);
// `UserDefaults.appGroup`: the app group's suite, or the standard suite
// when there is no group identifier.
std::shared_ptr<UserDefaults> appGroupDefaults();

// Sends what user defaults report (damaged files kept aside, failed saves),
// also what they reported before this call, to settingsLog() at error
// level. Called once at start-up.
void reportUserDefaultsProblemsOnSettingsLog();

}  // namespace nvk
