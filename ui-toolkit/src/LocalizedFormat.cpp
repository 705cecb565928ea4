/*
 * Turns a localized string key into a text view, keeping the attributes of the localized string.
 */
#include "nvk/LocalizedFormat.h"

#include "nvk/AttributedString.h"
#include "nvk/ui/RichText.h"

namespace nvk {

ui::View localizedFormat(const CustomLocalizedStringKey& key, std::string_view comment) {
    return ui::Text(ui::RichText(key.localizedAttributedString(comment)));
}

}  // namespace nvk
