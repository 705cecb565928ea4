#pragma once
// The localizations a bundle ships and their order for the user: the
// platform's Bundle.localizations, Bundle.developmentLocalization and
// Bundle.preferredLocalizations, added to the bundle stand-in.
//
// A bundle's localizations are the "CFBundleLocalizations" array of its
// information dictionary, the names of its "<name>.lproj" resource
// folders and its development localization ("CFBundleDevelopmentRegion"),
// without repeats. The preferred localizations are, for each of the user's
// preferred languages in order, the bundle localization that serves it
// best, without repeats: only what the bundle ships, so a bundle that ships
// no localizations prefers none.
//
// Pure apart from reading the bundle's folder and the platform's language
// preference; callable from any thread.

#include "nvk/Bundle.h"

#include <optional>
#include <string>
#include <vector>

namespace nvk {

std::vector<std::string> bundleLocalizations(const Bundle& bundle);
std::optional<std::string> bundleDevelopmentLocalization(const Bundle& bundle);
std::vector<std::string> bundlePreferredLocalizations(const Bundle& bundle);

// The matching rule: for each preference, an exact match (case and "_"/"-"
// ignored), else the localization with the same likely language, script
// and region, else one with the same language and script (one without a
// region first), else nothing.
std::vector<std::string> preferredLocalizations(const std::vector<std::string>& localizations,
                                                const std::vector<std::string>& preferences);

}  // namespace nvk
