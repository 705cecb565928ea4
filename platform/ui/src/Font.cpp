/*
 * Picks a family name: an explicit family wins, then a serif or monospaced design, then the
 * environment's family, and finally Sans.
 */
#include "nvk/ui/Font.h"

namespace nvk::ui {

std::string Font::resolvedFamily(std::string_view environmentFamily) const {
    if (!family.empty()) return family;
    switch (design) {
    case FontDesign::serif: return "Serif";
    case FontDesign::monospaced: return "Monospace";
    case FontDesign::standard:
    case FontDesign::rounded: break;
    }
    return environmentFamily.empty() ? std::string("Sans") : std::string(environmentFamily);
}

}  // namespace nvk::ui
