#pragma once
// The platform's record of the user's preferred languages, most preferred
// first, as BCP 47 tags ("pt-BR", "sr-Latn-RS").
//
// On Linux the platform keeps this preference in the POSIX locale
// environment: the message locale is the first non-empty one of LC_ALL,
// LC_MESSAGES and LANG; when it is set and is not "C" or "POSIX", the
// colon-separated LANGUAGE list comes first and the message locale follows
// it. This is the platform's own setting, read here as the platform would;
// the system's configuration reads no environment variable.
//
// Pure apart from the environment read; callable from any thread.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

std::vector<std::string> platformPreferredLanguages();

// The same over a given environment lookup (nullptr for an unset name).
std::vector<std::string> preferredLanguagesFromPOSIXEnvironment(
    const std::function<const char*(const char*)>& getEnvironment);

// "pt_BR.UTF-8" gives "pt-BR", "sr_RS@latin" gives "sr-Latn-RS"; "C",
// "POSIX" and empty names give an empty text.
std::string languageTagFromPOSIXLocale(std::string_view posixLocale);

}  // namespace nvk
