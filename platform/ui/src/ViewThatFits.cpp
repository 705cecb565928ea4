#include "nvk/ui/ViewThatFits.h"

#include "nvk/ui/DescSupport.h"
#include "nvk/ui/Layout.h"

namespace nvk::ui {

namespace {

struct FitsData {
    std::size_t chosen = 0;
};

class ViewThatFitsDesc final : public ViewDesc {
public:
    ViewThatFitsDesc(ScrollAxes axes, std::vector<View> candidates, bool atOffer = false)
        : axes_(axes), candidates_(std::move(candidates)), atOffer_(atOffer) {}
    const void* typeKey() const override { return &typeid(*this); }
    void update(Node& node, UpdatePass& pass, const UpdateReason&) const override {
        std::vector<ChildEntry> entries;
        entries.reserve(candidates_.size());
        for (const auto& c : candidates_) entries.push_back(ChildEntry{c.desc(), node.env, std::nullopt});
        pass.reconcile(node, std::move(entries));
    }
    std::size_t choose(Node& node, ProposedViewSize p, LayoutPass& pass) const {
        // Ideal along the chosen axes, the proposal across them (or the
        // proposal itself: does the candidate keep to the space offered).
        ProposedViewSize ideal = atOffer_ ? p
                                          : ProposedViewSize{axes_.horizontal ? std::nullopt : p.width,
                                                             axes_.vertical ? std::nullopt : p.height};
        // A zero offer asks for the least size (a window's minimum): the
        // first candidate's, not a scroll view's nothing.
        if (atOffer_ && ((axes_.horizontal && p.width && *p.width <= 0) || (axes_.vertical && p.height && *p.height <= 0)))
            return 0;
        const double slack = atOffer_ ? kSlack : 0;
        for (std::size_t i = 0; i + 1 < node.children.size(); ++i) {
            Size s = measureNodes(detail::flattenOne(node.children[i]), ideal, pass);
            bool fits = (!axes_.horizontal || !p.width || s.width <= *p.width + slack) &&
                        (!axes_.vertical || !p.height || s.height <= *p.height + slack);
            if (fits) return i;
        }
        return node.children.empty() ? 0 : node.children.size() - 1;
    }
    Size sizeThatFits(Node& node, ProposedViewSize p, LayoutPass& pass) const override {
        if (node.children.empty()) return {};
        return measureNodes(detail::flattenOne(node.children[choose(node, p, pass)]), p, pass);
    }
    void placeChildren(Node& node, Rect b, ProposedViewSize p, LayoutPass& pass) const override {
        if (node.children.empty()) return;
        auto& d = node.dataAs<FitsData>();
        std::size_t i = choose(node, p, pass);
        // A candidate shown again must record its drawing afresh: forget
        // where the one leaving was, so its next placement counts as a move.
        if (i != d.chosen && d.chosen < node.children.size())
            for (auto& n : detail::flattenOne(node.children[d.chosen])) n->frame = Rect();
        d.chosen = i;
        placeNodes(detail::flattenOne(node.children[i]), b, p, pass);
    }
    const std::vector<NodePtr>& drawOrder(const Node& node, std::vector<NodePtr>& storage) const override {
        const auto* d = static_cast<const FitsData*>(node.data.get());
        std::size_t i = d ? d->chosen : 0;
        if (i < node.children.size()) storage.push_back(node.children[i]);
        return storage;
    }

private:
    // Rounding of sizes laid out at the offer itself.
    static constexpr double kSlack = 0.01;
    ScrollAxes axes_;
    std::vector<View> candidates_;
    bool atOffer_;
};

}  // namespace

View ViewThatFits(ScrollAxes axes, std::vector<View> candidates) {
    return View(detail::makeDesc<ViewThatFitsDesc>(axes, std::move(candidates)));
}

View FirstThatKeepsToOffer(ScrollAxes axes, std::vector<View> candidates) {
    return View(detail::makeDesc<ViewThatFitsDesc>(axes, std::move(candidates), true));
}

}  // namespace nvk::ui
