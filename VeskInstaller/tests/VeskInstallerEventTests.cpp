/*
 * Pins the names under which installer events are reported. A table gives the raw value and
 * display name of the events, and the loop checks that both get their fixed prefixes, that no
 * event is excluded from either statistics service, and that the raw value converts back to the
 * same event. The second test checks that conversion accepts nothing but the exact raw value.
 */
#include "nvk/VeskInstallerEvent.h"

#include <gtest/gtest.h>

namespace nvk {
namespace vesk_installer_event_tests {

TEST(InstallerEvent, NamesAndKeysFollowThePrefixRule) {
    // Raw value and display name are listed separately because neither can be derived from the
    // other: "cleanUpFailure" is shown as "Cleanup failed".
    const std::tuple<VeskInstallerEvent, const char*, const char*> cases[] = {
        {VeskInstallerEvent::started, "started", "Started"},
        {VeskInstallerEvent::downloaded, "downloaded", "Downloaded"},
        {VeskInstallerEvent::downloadFailure, "downloadFailure", "Download failed"},
        {VeskInstallerEvent::downloadConnectionTimeout, "downloadConnectionTimeout", "Download connection error/timeout"},
        {VeskInstallerEvent::downloadCancelled, "downloadCancelled", "Download cancelled"},
        {VeskInstallerEvent::extractionFailure, "extractionFailure", "Extraction failed"},
        {VeskInstallerEvent::installed, "installed", "Installed"},
        {VeskInstallerEvent::cleanUpFailure, "cleanUpFailure", "Cleanup failed"},
    };
    for (const auto& [event, raw, display] : cases) {
        SCOPED_TRACE(raw);
        AnyAnalyticsEvent any(event);
        EXPECT_EQ(any->analyticsName(), std::string("iOS: Kavel Installer: ") + display);
        EXPECT_EQ(any->analyticsKey(), std::string("quorrel_ios_kavel_installer_") + raw);
        EXPECT_FALSE(any->isExcludedFromStatsc());
        EXPECT_FALSE(any->isExcludedFromStatsig());
        EXPECT_EQ(veskInstallerEventFromRawValue(raw), event);
    }
    // The free functions must agree with what the type-erased wrapper returned in the loop.
    EXPECT_EQ(analyticsKey(VeskInstallerEvent::cleanUpFailure), "quorrel_ios_kavel_installer_cleanUpFailure");
    EXPECT_EQ(analyticsName(VeskInstallerEvent::cleanUpFailure), "iOS: Kavel Installer: Cleanup failed");
}

TEST(InstallerEvent, OnlyExactRawValuesConvert) {
    EXPECT_EQ(veskInstallerEventFromRawValue("downloadCancelled"), VeskInstallerEvent::downloadCancelled);
    // Near misses: a display name, wrong capitals and a leading space must not be accepted.
    for (const char* text : {"Download cancelled", "DownloadCancelled", "", "downloadcancelled", " started"}) {
        EXPECT_FALSE(veskInstallerEventFromRawValue(text)) << text;
    }
}

}  // namespace
}  // namespace nvk
