#pragma once
// A named appearance (light "NSAppearanceNameAqua", dark
// "NSAppearanceNameDarkAqua"), the look a view or font is drawn in.

#include <string>

namespace nvk {

struct NSAppearance {
    std::string name;

    static NSAppearance aqua() { return {"NSAppearanceNameAqua"}; }
    static NSAppearance darkAqua() { return {"NSAppearanceNameDarkAqua"}; }

    friend bool operator==(const NSAppearance&, const NSAppearance&) = default;
};

}  // namespace nvk
