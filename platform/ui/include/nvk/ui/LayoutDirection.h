#pragma once
// Which way horizontal layout runs.

namespace nvk::ui {

enum class LayoutDirection { leftToRight, rightToLeft };

// The direction of the user-interface language: right to left when ICU's
// default locale (from the process's locale settings) is written right
// to left. Read anew on every call.
LayoutDirection systemLayoutDirection();

}  // namespace nvk::ui
