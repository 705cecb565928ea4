#pragma once
// A kind of view that takes the keyboard itself (a text field of another
// toolkit embedded in the tree): while it accepts focus it is a stop of the
// keyboard order (Tab and Shift-Tab reach it in tree order, a press on it
// focuses it), and it is told when the graph's focus comes to it and when
// it goes, to hand the keys to its own widget and take them back. It draws
// no focus ring of its own: the embedded widget shows it has the keys.
// Called on the main thread, from key and press handling or after an
// update; it may change the embedded views but not the graph's focus.

namespace nvk::ui {

class Node;

class KeyFocusTarget {
public:
    virtual ~KeyFocusTarget() = default;
    virtual bool acceptsKeyFocus(const Node& node) const = 0;
    virtual void keyFocusChanged(const Node& node, bool focused) const = 0;
};

}  // namespace nvk::ui
