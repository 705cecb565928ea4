/*
 * Makes a random UUID text in lower case and registers one such text as a singleton.
 */
#include "nvk/AppSessionID.h"

#include "nvk/UUID.h"

#include <algorithm>
#include <cctype>

namespace nvk {

std::string newIdentifierText() {
    std::string text = UUID().uuidString();
    // std::tolower is undefined for negative characters, hence the unsigned char parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

Factory<std::string> appSessionID(const Container& container) {
    return Factory<std::string>(container, "appSessionID", [] { return newIdentifierText(); }).singleton();
}

}  // namespace nvk
