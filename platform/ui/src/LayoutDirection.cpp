/*
 * Derives the layout direction from ICU's default locale, read again on each call.
 */
#include "nvk/ui/LayoutDirection.h"

#include <unicode/locid.h>

namespace nvk::ui {

LayoutDirection systemLayoutDirection() {
    return icu::Locale::getDefault().isRightToLeft() ? LayoutDirection::rightToLeft : LayoutDirection::leftToRight;
}

}  // namespace nvk::ui
