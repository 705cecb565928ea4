#pragma once
// The design system's one-line search field: a magnifying glass, the
// single-line text view with a placeholder, a clear button that shows once
// something is typed (it keeps its place while hidden, so the row never
// moves), a background of the caller's, and a Cancel button when the
// caller gives a cancel action. Return, Up and Down and the loss of focus
// go to optional closures; Escape and Tab keep the text view's own
// handling; line breaks cannot be typed or pasted.

#include <optional>
#include <string>

#include "nvk/MacSingleLineTextView.h"
#include "nvk/NorvIKFont.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk {

// A rounded field of faint foreground with a fainter hairline.
struct SearchBarBackgroundPart {
    ui::View body() const;
};

struct SearchBar {
    ui::Binding<std::string> query = ui::Binding<std::string>::constant("");
    std::string placeholder{};  // verbatim
    std::optional<ui::Color> insertionPointColor{};
    std::optional<ui::Color> selectedTextBackgroundColor{};
    std::optional<VoidPublisher> focusPublisher{};
    OptionalAction cancel{};  // present: a Cancel button runs it
    OptionalAction insertNewLine{};
    OptionalAction moveUp{};
    OptionalAction moveDown{};
    OptionalAction resignFirstResponder{};
    ui::View background = SearchBarBackgroundPart{};

    // 13 points, regular; made once per process.
    static const NorvIKFont& searchFont();
    static const NSFont& searchNSFont();

    void clearQuery() const { query.set(""); }
    ui::View body() const;
};

}  // namespace nvk
