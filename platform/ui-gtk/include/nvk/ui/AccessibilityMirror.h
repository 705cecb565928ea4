#pragma once
// Mirrors the accessibility elements of a drawn tree as platform objects:
// each update compares the new elements with the last ones, position by
// position, and touches only what changed (a new role, or a search field
// becoming one or ceasing to be, remakes the object, since GTK fixes an
// accessible's role at construction). GtkHost mirrors its tree as
// invisible GTK widgets (GtkAccessibilityMirror), so AT-SPI clients read
// our windows; tests and benchmarks use their own sinks. Each element's
// role, label, value, states (checked, selected, expanded, disabled,
// hidden) and keyboard focus go across; text elements carry their text.
// An element that can be pressed offers one action on AT-SPI, which runs
// it through the mirror; one whose value can be set (a splitter, a slider)
// takes AT-SPI's set-value the same way. Named actions are not mirrored: GTK 4.8 offers a
// widget's actions by name only, with no label of their own.
// Main thread only.

#include "nvk/ui/Accessibility.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace nvk::ui {

class AccessibilityMirror {
public:
    enum Change : std::uint8_t { label = 1, value = 2, hidden = 4, enabled = 8, frame = 16, state = 32, focus = 64 };

    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void insert(std::size_t index, const AccessibilityElement& element) = 0;
        virtual void update(std::size_t index, const AccessibilityElement& element, std::uint8_t changes) = 0;
        virtual void remove(std::size_t index) = 0;
    };

    explicit AccessibilityMirror(std::unique_ptr<Sink> sink) : sink_(std::move(sink)) {}

    void update(std::vector<AccessibilityElement> elements);
    const std::vector<AccessibilityElement>& elements() const { return elements_; }
    // Presses the element at index (as last updated); false when it cannot
    // be pressed.
    bool activate(std::size_t index) const;
    // Sets the value of the element at index (as last updated); false when
    // its value cannot be set.
    bool adjust(std::size_t index, double newValue) const;
    Sink& sink() { return *sink_; }

private:
    std::unique_ptr<Sink> sink_;
    std::vector<AccessibilityElement> elements_;
};

// A sink of GTK widgets, laid over the content in a GtkFixed that takes no
// input and draws nothing (the widgets are fully transparent but visible,
// which AT-SPI needs to present them). The widget of the element with
// keyboard focus takes GTK's focus while the content's widget (keyTarget)
// or another of them holds it, and gives it back to keyTarget; the host
// reads keys above both. press: called with an element's index when
// AT-SPI presses it; adjust: with an element's index and the value AT-SPI
// sets on it.
std::unique_ptr<AccessibilityMirror::Sink> makeGtkAccessibilitySink(GtkWidget* fixed, GtkWidget* keyTarget,
                                                                   std::function<void(std::size_t)> press,
                                                                   std::function<void(std::size_t, double)> adjust = {});

}  // namespace nvk::ui
