#pragma once
// A text view of a localized format key with its inline Markdown applied
// (CustomLocalizedStringKey::localizedAttributedString). The comment is for
// translators only.

#include <string_view>

#include "nvk/CustomLocalizedStringKey.h"
#include "nvk/ui/View.h"

namespace nvk {

ui::View localizedFormat(const CustomLocalizedStringKey& key, std::string_view comment = {});

}  // namespace nvk
