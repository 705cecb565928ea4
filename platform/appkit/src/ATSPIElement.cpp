/*
 * Answers accessibility queries in the platform's attribute vocabulary by asking libatspi about
 * another application's widgets. AXUIElementCreateApplication finds the application by process id,
 * and each element read from it is wrapped by makeATSPIElement in a backend holding one
 * AtspiAccessible. Attribute names are matched as strings and routed to helpers that query the
 * text, value or component interface and turn the result into a CFValue. Element state is not
 * stored here, so a repeated read asks libatspi again. Each wrapper owns a reference of its own,
 * and GLib errors are turned into AXError codes before returning.
 */
#include "nvk/ATSPIElement.h"

#include <atspi/atspi.h>

#include <mutex>
#include <string_view>

namespace nvk {
namespace atspi_element {

// Owns the GError that a libatspi call may fill in, so that early returns do not leak it. GLib
// requires the error slot to be null when a call starts, so one holder may serve several calls
// only while it is still empty. Hand it on by reference, because a copy would free the same error
// twice.
struct GErrorHolder {
    GError* error = nullptr;
    ~GErrorHolder() {
        if (error) g_error_free(error);
    }
    GError** out() { return &error; }
    explicit operator bool() const { return error != nullptr; }
};

// The platform's role and subrole strings for AT-SPI roles.
std::pair<const char*, const char*> platformRole(AtspiRole role) {
    switch (role) {
    case ATSPI_ROLE_APPLICATION: return {"AXApplication", nullptr};
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW: return {"AXWindow", "AXStandardWindow"};
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    // Dialogs, alerts and file choosers keep the window role and differ from a frame only in the
    // subrole. These five roles must stay in step with isWindowRole, or an element could call
    // itself a window and yet be missing from AXWindows.
    case ATSPI_ROLE_FILE_CHOOSER: return {"AXWindow", "AXDialog"};
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_SECTION: return {"AXGroup", nullptr};
    case ATSPI_ROLE_PAGE_TAB_LIST: return {"AXTabGroup", nullptr};
    // A page tab shares its role with a real radio button, and the subrole tells the two apart.
    case ATSPI_ROLE_PAGE_TAB: return {"AXRadioButton", "AXTabButton"};
    case ATSPI_ROLE_RADIO_BUTTON: return {"AXRadioButton", nullptr};
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON: return {"AXButton", nullptr};
    case ATSPI_ROLE_TOOL_BAR: return {"AXToolbar", nullptr};
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION: return {"AXStaticText", nullptr};
    case ATSPI_ROLE_DOCUMENT_WEB: return {"AXWebArea", nullptr};
    case ATSPI_ROLE_SCROLL_PANE: return {"AXScrollArea", nullptr};
    case ATSPI_ROLE_SCROLL_BAR: return {"AXScrollBar", nullptr};
    // One line or several: the multi-line state tells (textRole).
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY: return {"AXTextField", nullptr};
    case ATSPI_ROLE_DOCUMENT_TEXT: return {"AXTextArea", nullptr};
    // Reads as an ordinary text field by role, so a client has to ask for AXSubrole to learn that
    // the content is secret.
    case ATSPI_ROLE_PASSWORD_TEXT: return {"AXTextField", "AXSecureTextField"};
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_TREE_TABLE: return {"AXTable", nullptr};
    case ATSPI_ROLE_TABLE_ROW: return {"AXRow", "AXTableRow"};
    case ATSPI_ROLE_CHECK_BOX: return {"AXCheckBox", nullptr};
    case ATSPI_ROLE_IMAGE: return {"AXImage", nullptr};
    case ATSPI_ROLE_PROGRESS_BAR: return {"AXProgressIndicator", nullptr};
    // A paned's separator is the movable divider between two panes.
    case ATSPI_ROLE_SEPARATOR: return {"AXSplitter", nullptr};
    case ATSPI_ROLE_SLIDER: return {"AXSlider", nullptr};
    // A checked or radio item is a menu item too; its state says which.
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM: return {"AXMenuItem", nullptr};
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_POPUP_MENU: return {"AXMenu", nullptr};
    case ATSPI_ROLE_MENU_BAR: return {"AXMenuBar", nullptr};
    // A role without a mapping still yields a name, so AXRole fails only when the role query
    // itself fails.
    default: return {"AXUnknown", nullptr};
    }
}

bool isWindowRole(AtspiRole role) {
    return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG ||
           role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_FILE_CHOOSER;
}

// A text box of several lines is a text area, of one a text field (GTK
// gives both the text role).
const char* textRole(AtspiAccessible* accessible, const char* role) {
    // Compares contents, since equal literals need not share an address. Other roles return here
    // and save the state query.
    if (std::string_view(role) != "AXTextField") return role;
    AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
    const bool multiLine = states && atspi_state_set_contains(states, ATSPI_STATE_MULTI_LINE);
    if (states) g_object_unref(states);
    return multiLine ? "AXTextArea" : role;
}

// Takes over a string allocated by GLib: copies it, then releases it with g_free. Null becomes
// nullopt, which keeps "no string" distinct from an empty string.
std::optional<std::string> taken(gchar* text) {
    if (!text) return std::nullopt;
    std::string s(text);
    g_free(text);
    return s;
}

// atspi_init has to run before the desktop is asked for. The once flag makes concurrent first
// callers wait until it has finished.
void ensureInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { atspi_init(); });
}

class ATSPIBackend final : public AXElementBackend {
public:
    // Takes a reference of its own, so callers keep theirs and must still release it after
    // makeATSPIElement.
    explicit ATSPIBackend(AtspiAccessible* a) : accessible_(static_cast<AtspiAccessible*>(g_object_ref(a))) {}
    ~ATSPIBackend() override { g_object_unref(accessible_); }

    // Two wrappers are the same element when they hold the same AtspiAccessible pointer. The
    // dynamic_cast makes a comparison with another kind of backend come out false instead of
    // misreading its memory.
    bool isSame(const AXElementBackend& other) const override {
        const auto* o = dynamic_cast<const ATSPIBackend*>(&other);
        return o && o->accessible_ == accessible_;
    }

    AXError copyAttributeValue(const std::string& attribute, std::optional<CFValue>& value) const override {
        GErrorHolder error;
        if (attribute == "AXRole" || attribute == "AXSubrole") {
            const AtspiRole role = atspi_accessible_get_role(accessible_, error.out());
            // A failed role query reports the element itself as invalid, whereas the name, parent
            // and child queries below report kAXErrorCannotComplete.
            if (error) return kAXErrorInvalidUIElement;
            const auto [name, subrole] = platformRole(role);
            // Only the role is refined by the multi-line state; the subrole comes straight from
            // the table. A page tab therefore answers AXRadioButton for AXRole and AXTabButton for
            // AXSubrole.
            const char* wanted = attribute == "AXRole" ? textRole(accessible_, name) : subrole;
            // Reached for AXSubrole on a role whose table entry has none, such as a push button.
            // The attribute is known but empty, hence no value rather than unsupported.
            if (!wanted) return kAXErrorNoValue;
            value = std::string(wanted);
            return kAXErrorSuccess;
        }
        // The query runs while the arguments are evaluated, and text receives the holder by
        // reference, so it sees any error that the query stored.
        if (attribute == "AXTitle") return text(atspi_accessible_get_name(accessible_, error.out()), error, value);
        if (attribute == "AXDescription") {
            return text(atspi_accessible_get_description(accessible_, error.out()), error, value);
        }
        if (attribute == "AXIdentifier") {
            return text(atspi_accessible_get_accessible_id(accessible_, error.out()), error, value);
        }
        if (attribute == "AXParent") {
            // The parent comes with a reference that is dropped once the wrapper has taken its
            // own. A null parent without an error means the top of the tree and reads as no value.
            AtspiAccessible* parent = atspi_accessible_get_parent(accessible_, error.out());
            if (error) return kAXErrorCannotComplete;
            if (!parent) return kAXErrorNoValue;
            value = makeATSPIElement(parent);
            g_object_unref(parent);
            return kAXErrorSuccess;
        }
        if (attribute == "AXChildren" || attribute == "AXWindows") return children(attribute == "AXWindows", value);
        if (attribute == "AXValue") return currentValue(value);
        if (attribute == "AXPosition" || attribute == "AXSize") return extents(attribute == "AXPosition", value);
        if (attribute == "AXNumberOfCharacters" || attribute == "AXSelectedTextRange" ||
            attribute == "AXSelectedText") {
            return textAttribute(attribute, value);
        }
        if (attribute == "AXFocusedUIElement") return focused(value);
        return kAXErrorAttributeUnsupported;
    }

    AXError copyParameterizedAttributeValue(const std::string& attribute, const CFValue& parameter,
                                            std::optional<CFValue>& value) const override {
        if (attribute != "AXStringForRange") return kAXErrorParameterizedAttributeUnsupported;
        const auto* wrapped = std::get_if<AXValue>(&parameter);
        CFRange range;
        // The parameter must be an AXValue that really holds a range. Negative parts are refused
        // before any interface is requested.
        if (!wrapped || !AXValueGetValue(*wrapped, range) || range.location < 0 || range.length < 0) {
            return kAXErrorIllegalArgument;
        }
        AtspiText* textIface = atspi_accessible_get_text_iface(accessible_);
        if (!textIface) return kAXErrorAttributeUnsupported;
        GErrorHolder error;
        // AT-SPI wants start and end offsets, not a start and a length: location 3 with length 4
        // asks for 3 to 7, the end being exclusive.
        gchar* s = atspi_text_get_text(textIface, static_cast<gint>(range.location),
                                       static_cast<gint>(range.location + range.length), error.out());
        g_object_unref(textIface);
        return text(s, error, value);
    }

    // Writes only AXValue, as a string into editable text, and AXFocused. The value's type is
    // checked first, so a wrong type gives kAXErrorIllegalArgument even on an element that lacks
    // the interface.
    AXError setAttributeValue(const std::string& attribute, const CFValue& value) override {
        GErrorHolder error;
        if (attribute == "AXValue") {
            const auto* s = std::get_if<std::string>(&value);
            if (!s) return kAXErrorIllegalArgument;
            AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(accessible_);
            if (!editable) return kAXErrorAttributeUnsupported;
            const bool ok = atspi_editable_text_set_text_contents(editable, s->c_str(), error.out());
            g_object_unref(editable);
            return ok && !error ? kAXErrorSuccess : kAXErrorCannotComplete;
        }
        if (attribute == "AXFocused") {
            const auto* b = std::get_if<bool>(&value);
            if (!b) return kAXErrorIllegalArgument;
            // AT-SPI can grab focus but has no call to give it up, so only true can be carried
            // out.
            if (!*b) return kAXErrorAttributeUnsupported;
            AtspiComponent* component = atspi_accessible_get_component_iface(accessible_);
            if (!component) return kAXErrorAttributeUnsupported;
            const bool ok = atspi_component_grab_focus(component, error.out());
            g_object_unref(component);
            return ok && !error ? kAXErrorSuccess : kAXErrorCannotComplete;
        }
        return kAXErrorAttributeUnsupported;
    }

    AXError copyElementAtPosition(float x, float y, std::optional<AXUIElement>& element) const override {
        // An application has no component: hit its windows, then descend.
        std::optional<CFValue> windows;
        // children stores a vector whenever it succeeds, which is what makes the std::get below
        // valid. The window filter keeps other children of the application out of the hit test.
        if (AXError e = children(true, windows); e != kAXErrorSuccess) return e;
        for (const auto& window : std::get<std::vector<AXUIElement>>(*windows)) {
            // The static_cast holds because children builds its elements only through
            // makeATSPIElement.
            const auto& backend = static_cast<const ATSPIBackend&>(window.backend());
            // Windows are tried in child order and the first one containing the point wins.
            // Coordinates are cut to whole pixels, so 10.9 becomes 10.
            if (auto hit = backend.deepestAt(static_cast<gint>(x), static_cast<gint>(y))) {
                element = hit;
                return kAXErrorSuccess;
            }
        }
        // A point outside the windows is no error: the call succeeds and leaves element untouched,
        // so callers must test it for emptiness.
        return kAXErrorSuccess;
    }

    AXError windowID(std::uint32_t&) const override { return kAXErrorFailure; }

private:
    // Last step of the string reads. It takes ownership of s on every path; g_free accepts null,
    // which is what a failed query usually leaves. An empty string counts as a value, null does
    // not.
    static AXError text(gchar* s, const GErrorHolder& error, std::optional<CFValue>& value) {
        if (error) {
            g_free(s);
            return kAXErrorCannotComplete;
        }
        auto t = taken(s);
        if (!t) return kAXErrorNoValue;
        value = std::move(*t);
        return kAXErrorSuccess;
    }

    // Lists the direct children, or just those with a window role. An application's AXWindows and
    // its hit test both come through here.
    AXError children(bool windowsOnly, std::optional<CFValue>& value) const {
        GErrorHolder error;
        const gint count = atspi_accessible_get_child_count(accessible_, error.out());
        if (error) return kAXErrorCannotComplete;
        std::vector<AXUIElement> result;
        for (gint i = 0; i < count; ++i) {
            GErrorHolder childError;
            AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible_, i, childError.out());
            // A child can vanish between the count and this call. It is skipped, so the result may
            // be shorter than count and its indices need not match AT-SPI's.
            if (!child) continue;
            GErrorHolder roleError;
            if (!windowsOnly || isWindowRole(atspi_accessible_get_role(child, roleError.out()))) {
                result.push_back(makeATSPIElement(child));
            }
            g_object_unref(child);
        }
        value = std::move(result);
        return kAXErrorSuccess;
    }

    // Text is preferred to a number: an element offering both interfaces, as a spin button may,
    // reads as the string "5" and not as CFNumber 5. The numeric value is asked for only when
    // there is no text interface, not when reading the text fails.
    AXError currentValue(std::optional<CFValue>& value) const {
        if (AtspiText* textIface = atspi_accessible_get_text_iface(accessible_)) {
            GErrorHolder error;
            const gint count = atspi_text_get_character_count(textIface, error.out());
            // The text is fetched only if the count succeeded, which also keeps the holder from
            // being passed on while it contains an error.
            gchar* s = error ? nullptr : atspi_text_get_text(textIface, 0, count, error.out());
            g_object_unref(textIface);
            return text(s, error, value);
        }
        if (AtspiValue* valueIface = atspi_accessible_get_value_iface(accessible_)) {
            GErrorHolder error;
            const gdouble v = atspi_value_get_current_value(valueIface, error.out());
            g_object_unref(valueIface);
            if (error) return kAXErrorCannotComplete;
            value = CFNumber{v};
            return kAXErrorSuccess;
        }
        return kAXErrorNoValue;
    }

    // Position and size come from the same rectangle in screen coordinates, so each read fetches
    // both and keeps one half.
    AXError extents(bool wantPosition, std::optional<CFValue>& value) const {
        AtspiComponent* component = atspi_accessible_get_component_iface(accessible_);
        if (!component) return kAXErrorAttributeUnsupported;
        GErrorHolder error;
        AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, error.out());
        g_object_unref(component);
        if (error || !rect) {
            if (rect) g_boxed_free(ATSPI_TYPE_RECT, rect);
            return kAXErrorCannotComplete;
        }
        if (wantPosition) {
            // AXValueCreate returns nullopt only when type and payload disagree. Each branch pairs
            // them correctly, so the result can be dereferenced directly.
            value = *AXValueCreate(AXValueType::cgPoint, Point{double(rect->x), double(rect->y)});
        } else {
            value = *AXValueCreate(AXValueType::cgSize, Size{double(rect->width), double(rect->height)});
        }
        g_boxed_free(ATSPI_TYPE_RECT, rect);
        return kAXErrorSuccess;
    }

    // Handles the character count and the two selection attributes. Failures are kept in result
    // instead of returned at once, so the text interface is released at a single place.
    AXError textAttribute(const std::string& attribute, std::optional<CFValue>& value) const {
        AtspiText* textIface = atspi_accessible_get_text_iface(accessible_);
        if (!textIface) return kAXErrorAttributeUnsupported;
        GErrorHolder error;
        AXError result = kAXErrorSuccess;
        if (attribute == "AXNumberOfCharacters") {
            const gint count = atspi_text_get_character_count(textIface, error.out());
            if (error) result = kAXErrorCannotComplete;
            else value = CFNumber{double(count)};
        } else {
            CFRange range;
            const gint selections = atspi_text_get_n_selections(textIface, error.out());
            if (!error && selections > 0) {
                AtspiRange* r = atspi_text_get_selection(textIface, 0, error.out());
                if (r) {
                    // Turns start and end offsets into a location and a length: a selection from 3
                    // to 8 becomes {3, 5}. Only the first selection is reported when there are
                    // several.
                    range = {r->start_offset, r->end_offset - r->start_offset};
                    g_boxed_free(ATSPI_TYPE_RANGE, r);
                }
            } else if (!error) {
                // Without a selection the caret stands for an empty range: a caret at 7 gives {7,
                // 0}, and AXSelectedText then asks for the text from 7 to 7.
                range = {atspi_text_get_caret_offset(textIface, error.out()), 0};
            }
            if (error) {
                result = kAXErrorCannotComplete;
            } else if (attribute == "AXSelectedTextRange") {
                value = *AXValueCreate(AXValueType::cfRange, range);
            } else {
                gchar* s = atspi_text_get_text(textIface, static_cast<gint>(range.location),
                                               static_cast<gint>(range.location + range.length), error.out());
                result = text(s, error, value);
            }
        }
        g_object_unref(textIface);
        return result;
    }

    // Searches the descendants for one with the focused state. The starting element is never the
    // answer, because index 0 is excluded from the state test.
    AXError focused(std::optional<CFValue>& value) const {
        // Breadth-first over the tree, bounded so a huge tree cannot stall.
        std::vector<AtspiAccessible*> queue{static_cast<AtspiAccessible*>(g_object_ref(accessible_))};
        std::optional<AXUIElement> found;
        // The limit counts elements visited, not queued. Reaching it without a match ends as no
        // value, the same as when nothing has focus.
        for (std::size_t i = 0; i < queue.size() && i < 10000 && !found; ++i) {
            AtspiStateSet* states = atspi_accessible_get_state_set(queue[i]);
            if (states && i > 0 && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED)) found = makeATSPIElement(queue[i]);
            if (states) g_object_unref(states);
            GErrorHolder error;
            const gint count = atspi_accessible_get_child_count(queue[i], error.out());
            for (gint c = 0; c < count && !error; ++c) {
                GErrorHolder childError;
                // The queue keeps the reference that came with the child. The loop after the
                // search releases them all, including elements that were queued but never visited.
                if (auto* child = atspi_accessible_get_child_at_index(queue[i], c, childError.out())) queue.push_back(child);
            }
        }
        for (auto* a : queue) g_object_unref(a);
        if (!found) return kAXErrorNoValue;
        value = *found;
        return kAXErrorSuccess;
    }

    // Returns the innermost element under the point, or nullopt when this element has no component
    // or does not contain it. Later steps only refine the answer: if one fails, the deepest
    // element found so far is returned.
    std::optional<AXUIElement> deepestAt(gint x, gint y) const {
        AtspiComponent* component = atspi_accessible_get_component_iface(accessible_);
        if (!component) return std::nullopt;
        GErrorHolder error;
        const bool inside = atspi_component_contains(component, x, y, ATSPI_COORD_TYPE_SCREEN, error.out());
        if (!inside || error) {
            g_object_unref(component);
            return std::nullopt;
        }
        AXUIElement result = makeATSPIElement(accessible_);
        AtspiAccessible* current = static_cast<AtspiAccessible*>(g_object_ref(accessible_));
        g_object_unref(component);
        // The depth limit ends the descent even if the elements keep naming one another in a
        // circle.
        for (int depth = 0; depth < 256; ++depth) {
            AtspiComponent* c = atspi_accessible_get_component_iface(current);
            if (!c) break;
            GErrorHolder hitError;
            AtspiAccessible* next = atspi_component_get_accessible_at_point(c, x, y, ATSPI_COORD_TYPE_SCREEN,
                                                                           hitError.out());
            g_object_unref(c);
            // A null result means nothing deeper was found, and an element may also name itself.
            // The second case still carries a reference that has to be released.
            if (!next || next == current) {
                if (next) g_object_unref(next);
                break;
            }
            g_object_unref(current);
            // The reference from next passes to current, so exactly one is held at any time and
            // the release after the loop balances it.
            current = next;
            result = makeATSPIElement(current);
        }
        g_object_unref(current);
        return result;
    }

    AtspiAccessible* accessible_;
};

}  // namespace atspi_element

AXUIElement makeATSPIElement(AtspiAccessible* accessible) {
    return AXUIElement(std::make_shared<atspi_element::ATSPIBackend>(accessible));
}

// Searches the desktop's children for the first application with this process id. It gives nullopt
// when there is no desktop or no match, which includes an application that has not registered with
// AT-SPI.
std::optional<AXUIElement> AXUIElementCreateApplication(pid_t pid) {
    atspi_element::ensureInitialised();
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return std::nullopt;
    std::optional<AXUIElement> found;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop, &error);
    // The same error variable serves the calls below, so it must be null again before each of
    // them.
    if (error) g_clear_error(&error);
    for (gint i = 0; i < count && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
        if (error) g_clear_error(&error);
        if (!app) continue;
        const guint appPid = atspi_accessible_get_process_id(app, &error);
        // An application whose process id cannot be read is passed over, and its returned number
        // is not compared.
        if (error) g_clear_error(&error);
        else if (static_cast<pid_t>(appPid) == pid) found = makeATSPIElement(app);
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

}  // namespace nvk
