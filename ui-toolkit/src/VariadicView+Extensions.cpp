/*
 * Hands the resolved children of a view to a function or layout object that arranges them anew.
 * The tree functions are the base; counting, the empty case, reversing and separators are built on
 * them. Children are passed on in groups keyed by their own ids, so a changed order moves views
 * instead of remaking them.
 */
#include "nvk/VariadicView+Extensions.h"

#include <cassert>

#include "nvk/MainExecutor.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/PlatformVersion.h"

namespace nvk {

using ui::View;

View Variadic(View input, std::function<View(const VariadicChildren&)> outputProvider) {
    return ui::variadicTree(std::move(input), std::move(outputProvider));
}

View VariadicMultiViewRoot::body(const VariadicChildren& children) const {
    // Checked here for every layout object reached through the tree, so an isolatedBody may rely
    // on the main thread. The check vanishes in builds with NDEBUG.
    assert(MainExecutor::isMainThread());
    return isolatedBody(children);
}

View VariadicTree(std::shared_ptr<const VariadicMultiViewRoot> root, View content) {
    // The closure shares ownership of the root, which keeps the layout alive as long as the tree
    // may call it.
    return ui::variadicTree(std::move(content), [root](const VariadicChildren& c) { return root->body(c); });
}

View ChildrenCountReader(View content, std::function<View(const VariadicChildren&, std::size_t)> withChildrenCount) {
    return Variadic(std::move(content), [f = std::move(withChildrenCount)](const VariadicChildren& c) { return f(c, c.size()); });
}

View EmptyConditionalContent(View content, std::function<View(const VariadicChildren&)> nonEmpty, View empty) {
    return ChildrenCountReader(std::move(content), [nonEmpty = std::move(nonEmpty), empty](const VariadicChildren& c,
                                                                                           std::size_t count) {
        // The two cases sit in different branches of the same conditional, so they count as
        // different content when the count moves between 0 and 1. The nonEmpty function is not
        // called without children.
        if (count < 1) return ui::If(false, View(), empty);
        return ui::If(true, nonEmpty(c), View());
    });
}

View Reversed::body() const {
    return Variadic(content, [enabled = enabled](const VariadicChildren& children) {
        std::vector<std::pair<ui::ViewId, View>> out;
        out.reserve(children.size());
        // Both orders use the same ids, so switching enabled reorders the children.
        if (enabled) {
            for (auto it = children.rbegin(); it != children.rend(); ++it) out.emplace_back(it->id, it->view);
        } else {
            for (const auto& c : children) out.emplace_back(c.id, c.view);
        }
        return ui::keyedGroup(std::move(out));
    });
}

namespace {

// A child followed by `separator` unless it carries the last child's id
// (ids are compared, not positions).
std::vector<std::pair<ui::ViewId, View>> withSeparators(const VariadicChildren& children, const View& separator,
                                                        bool explicitIds) {
    std::optional<ui::ViewId> last;
    if (!children.empty()) last = children.back().id;
    std::vector<std::pair<ui::ViewId, View>> out;
    out.reserve(children.size());
    for (const auto& c : children) {
        View child = explicitIds ? ui::identified(c.view, c.id) : c.view;
        // Child and separator form one group under the child's id and so move or vanish together.
        // Ids 1, 2, 3 give separators after 1 and 2; with ids 1, 2, 1 only the middle child gets
        // one.
        out.emplace_back(c.id, ui::Group({child, last && *last == c.id ? View() : separator}));
    }
    return out;
}

class SeparatedLayout final : public VariadicMultiViewRoot {
public:
    explicit SeparatedLayout(View separator) : separator_(std::move(separator)) {}
    View isolatedBody(const VariadicChildren& children) const override {
        return ui::keyedGroup(withSeparators(children, separator_, true));
    }

private:
    View separator_;
};

View separated(const View& content, const View& separator) {
    // Newer platforms offer the subviews directly, older ones go through the variadic tree, where
    // each child must be given its id explicitly. Both return the same kind of conditional with
    // opposite branches filled.
    if (ui::platformVersionAtLeast(15)) {
        return ui::If(true, ui::AnyView(ui::Group(ui::SubviewsOf{content}, [separator](const ui::SubviewsCollection& s) {
                          return ui::keyedGroup(withSeparators(s, separator, false));
                      })),
                      View());
    }
    return ui::If(false, View(), VariadicTree(std::make_shared<SeparatedLayout>(separator), content));
}

}  // namespace

View Divided::body() const { return separated(content, divider); }

// The gap is a spacer of fixed height, placed between children but not after the last.
View Spaced::body() const { return separated(content, ui::Spacer() | ui::frame({.height = spacing})); }

}  // namespace nvk
