/*
 * Builds the names of the user-defaults suites and opens them. Every named suite carries the
 * application's base identifier as prefix; the group suite takes its identifier from the build
 * instead.
 */
#include "nvk/DefaultsSuites.h"

#include "nvk/BuildInfo.h"
#include "nvk/ProcessInfo.h"
#include "nvk/SettingKey.h"

namespace nvk {

std::string applicationIdentifierBase(bool isRunningTests, long processIdentifier) {
    std::string base = "com.norvik.chat";
    // Under tests, process 4321 gets "com.norvik.chat.4321", so test processes running side by
    // side use separate suites.
    if (isRunningTests) base += "." + std::to_string(processIdentifier);
    return base;
}

const std::string& applicationIdentifierBase() {
    // Computed on first use and then fixed for the life of the process.
    static const std::string base =
        applicationIdentifierBase(BuildInfo::isRunningTests, ProcessInfo::processInfo().processIdentifier());
    return base;
}

std::string defaultsSuiteName(std::string_view name) { return applicationIdentifierBase() + "." + std::string(name); }

std::shared_ptr<UserDefaults> appSuiteDefaults(std::string_view name) {
    return UserDefaults::suite(defaultsSuiteName(name));
}

std::shared_ptr<UserDefaults> appGroupDefaults() { return UserDefaults::suite(BuildInfo::appGroupIdentifier()); }

void reportUserDefaultsProblemsOnSettingsLog() {
    UserDefaults::setDiagnosticHandler([](const std::string& message) { settingsLog().error(message); });
}

}  // namespace nvk
