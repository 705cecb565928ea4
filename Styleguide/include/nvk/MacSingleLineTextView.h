#pragma once
// The design system's one-line plain-text editor: a field-editor text view
// in a borderless, transparent scroll view, so the text never wraps and
// scrolls sideways, vertically centred in whatever height layout gives it.
// A replacement that holds a line feed is refused whole (a multi-line paste
// inserts nothing). Five commands (new line, cancel, tab, up, down) go to
// the caller's closures when present and to the text view's own handling
// otherwise; losing focus always reports. Taking focus from the keyboard
// or the program selects the whole text on the next main-executor turn;
// a click puts the caret where it lands and selects nothing, so a click
// never costs the text the next key would replace. In a window the text view is edited
// in the host's one-line GtkText. With hasFocusRing, an exterior focus
// ring shows around the field while it has focus. Main thread only.
//
// The AppKit side is in "nvk/SingleLineNSTextView.h" (the text system's
// headers clash with the type scale's Font, so they stay out of this one).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "nvk/AnyCancellable.h"
#include "nvk/AnyPublisher.h"
#include "nvk/NSColor.h"
#include "nvk/NSFont.h"
#include "nvk/Never.h"
#include "nvk/Void.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk {

using VoidPublisher = AnyPublisher<Void, Never>;
using OptionalAction = std::function<void()>;  // empty: absent

struct MacSingleLineTextView {
    ui::Binding<std::string> text = ui::Binding<std::string>::constant("");
    bool hasFocusRing = false;
    NSFont font = NSFont::systemFont(13);
    std::optional<NSColor> insertionPointColor{};
    std::optional<NSColor> selectedTextBackgroundColor{};
    std::optional<VoidPublisher> focusPublisher{};
    // Every value but the first of each subscription selects all text.
    std::optional<VoidPublisher> selectAllPublisher{};
    OptionalAction insertNewLine{};
    OptionalAction cancelOperation{};
    OptionalAction insertTab{};
    OptionalAction moveUp{};
    OptionalAction moveDown{};
    OptionalAction resignFirstResponder{};

    ui::View body(ui::ViewContext& ctx) const;
};

}  // namespace nvk
