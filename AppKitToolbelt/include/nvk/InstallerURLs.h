#pragma once
// The fixed web addresses the maker's applications share and the System
// Settings deep links.
//
// The four stored addresses are parsed once per process, on first read
// (thread-safe), from the hosts of WebHosts::current(); every read returns
// the same stored value. The deep links are parsed anew on every read; they
// keep the settings scheme of the platform they were written for, and the
// workspace operations (WorkspaceOpening.h) open the desktop's own panel
// for them (SystemSettingsPanels.h).

#include "nvk/URL.h"
#include "nvk/WebHosts.h"

namespace nvk::URLs {

const URL& quorrelDownloadPage();
const URL& kavelDMG();
const URL& kavelInstallerDMG();
const URL& kavelGetStarted();

// The same addresses for given hosts.
URL quorrelDownloadPage(const WebHosts& hosts);
URL kavelDMG(const WebHosts& hosts);
URL kavelInstallerDMG(const WebHosts& hosts);
URL kavelGetStarted(const WebHosts& hosts);

namespace SystemSettings {
URL microphonePrivacy();
URL notifications();
URL photosPrivacy();
URL locationServicesPrivacy();
URL cameraPrivacy();
URL localization();
URL screenCapturePrivacy();
URL accessibilityPrivacy();
URL softwareUpdate();
URL audioCapturePrivacy();
}  // namespace SystemSettings

}  // namespace nvk::URLs
