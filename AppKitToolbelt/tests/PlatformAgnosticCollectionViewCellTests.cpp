/*
 * Checks how collection view cells and supplementary views manage the content object that a
 * configuration makes for them. Setting a configuration updates the current object in place when
 * the types match, replaces it when they differ, and removes it when there is no configuration. A
 * cell holds its content as a child view controller, a supplementary view as a plain subview. The
 * size a configuration reports also decides the preferred layout attributes.
 */
#include "nvk/PlatformAgnosticCollectionViewCell.h"

#include <gtest/gtest.h>

#include <vector>

using namespace nvk;

namespace collection_view_cell_tests {

// Fixes only the height, so the width follows whatever is offered and the expected sizes below
// keep the offered 120.
struct Strip {
    double height;
    ui::View body() const { return ui::View(ui::Color::rgb(0, 1, 0)) | ui::frame(ui::FrameSize{.height = height}); }
};
using StripConfiguration = PlatformAgnosticHostingConfiguration<Strip>;

// A configuration that never sizes its content.
template <class View>
struct UnsizedConfiguration {
    using ViewType = View;
    std::shared_ptr<View> makeContentView() const { return std::make_shared<View>(); }
    // Accepts any view of its own type without changing it; the missing size below is what makes
    // the cell keep the offered one.
    bool updateContentView(View&) const { return true; }
    std::optional<Size> sizeThatFits(View&, Size) const { return std::nullopt; }
};

TEST(PlatformAgnosticCollectionViewCell, KeepsUpdatesReplacesAndRemovesTheContentObject) {
    auto cell = std::make_shared<PlatformAgnosticCollectionViewCell>();
    cell->view()->setFrame({0, 0, 100, 50});
    EXPECT_TRUE(cell->view()->canDrawSubviewsIntoLayer());

    cell->setContentConfiguration(StripConfiguration{Strip{20}});
    auto first = cell->contentView();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->view()->translatesAutoresizingMaskIntoConstraints());
    // The frame follows from constraints, so it is right only after a layout pass.
    cell->view()->layoutSubtreeIfNeeded();
    EXPECT_EQ(first->view()->frame(), (Rect{0, 0, 100, 50})) << "pinned to the item's edges";

    cell->setContentConfiguration(StripConfiguration{Strip{30}});
    EXPECT_EQ(cell->contentView(), first) << "same types update in place";

    // Margins change the type of the content, not just its values, so the old object cannot take
    // the update and a new one is made.
    cell->setContentConfiguration(StripConfiguration{Strip{30}}.margins(ui::Edge::top, 4));
    auto second = cell->contentView();
    EXPECT_NE(second, first);
    // The test still holds the old controller, so these checks show that it was really detached
    // from both the controller and the view hierarchy, not merely released.
    EXPECT_FALSE(first->parent());
    EXPECT_FALSE(first->view()->superview());
    EXPECT_EQ(cell->view()->subviews(), std::vector<std::shared_ptr<NSView>>{second->view()});
    EXPECT_EQ(cell->children(), std::vector<std::shared_ptr<NSViewController>>{second});

    cell->modifyContentConfiguration([](auto& configuration) { configuration.reset(); });
    EXPECT_FALSE(cell->contentView());
    EXPECT_TRUE(cell->view()->subviews().empty());
    EXPECT_TRUE(cell->children().empty());
}

TEST(PlatformAgnosticCollectionViewCell, UpdateHandlerRunsOnceWhenSet) {
    auto cell = std::make_shared<PlatformAgnosticCollectionViewCell>();
    cell->setSelected(true);
    std::vector<PlatformAgnosticCellConfigurationState> states;
    cell->setConfigurationUpdateHandler(
        [&](PlatformAgnosticCollectionViewCell&, const PlatformAgnosticCellConfigurationState& s) { states.push_back(s); });
    cell->setSelected(false);
    cell->setContentConfiguration(StripConfiguration{Strip{10}});
    // The handler ran once, when it was set, and saw the selection made before that. Neither the
    // later deselection nor the new content called it again.
    EXPECT_EQ(states, (std::vector<PlatformAgnosticCellConfigurationState>{{false, true}}));
    cell->setConfigurationUpdateHandler(nullptr);
    EXPECT_EQ(states.size(), 1u);
}

TEST(PlatformAgnosticCollectionViewCell, SelfSizingTakesTheConfigurationsSizeOrKeepsTheOffer) {
    auto attributes = NSCollectionViewLayoutAttributes::forItem({0, 3});
    attributes->setFrame({0, 0, 120, 44});

    auto cell = std::make_shared<PlatformAgnosticCollectionViewCell>();
    EXPECT_EQ(cell->preferredLayoutAttributesFittingAttributes(attributes)->size(), (Size{120, 44})) << "no content";
    cell->setContentConfiguration(StripConfiguration{Strip{70}});
    EXPECT_EQ(cell->preferredLayoutAttributesFittingAttributes(attributes)->size(), (Size{120, 70}));
    cell->setContentConfiguration(UnsizedConfiguration<NSViewController>{});
    // Back to 44: the 70 from the previous configuration does not linger, because each answer
    // starts from the attributes passed in.
    EXPECT_EQ(cell->preferredLayoutAttributesFittingAttributes(attributes)->size(), (Size{120, 44}));
    EXPECT_EQ(attributes->size(), (Size{120, 44})) << "the item answers with its own attributes";

    auto header = PlatformAgnosticCollectionSupplementaryView::make({0, 0, 120, 44});
    EXPECT_TRUE(header->canDrawSubviewsIntoLayer());
    header->setContentConfiguration(UnsizedConfiguration<NSView>{});
    // Unlike the cell, the supplementary view hands back the very object it was given, so its
    // height of 44 turns into 26 below for every holder of these attributes.
    EXPECT_EQ(header->preferredLayoutAttributesFittingAttributes(attributes), attributes);
    EXPECT_EQ(attributes->size(), (Size{120, 44}));
    header->setContentConfiguration(PlatformAgnosticHostingViewConfiguration<Strip>{Strip{26}});
    EXPECT_EQ(header->preferredLayoutAttributesFittingAttributes(attributes), attributes) << "resized in place";
    EXPECT_EQ(attributes->size(), (Size{120, 26}));
}

TEST(PlatformAgnosticCollectionSupplementaryView, ReplacesItsContentViewByType) {
    auto header = PlatformAgnosticCollectionSupplementaryView::make({0, 0, 200, 30});
    header->setContentConfiguration(PlatformAgnosticHostingViewConfiguration<Strip>{Strip{20}});
    auto first = header->contentView();
    header->setContentConfiguration(PlatformAgnosticHostingViewConfiguration<Strip>{Strip{25}});
    EXPECT_EQ(header->contentView(), first);
    // Going from 20 to 25 kept the view, since only a value changed. The leading margin changes
    // the type, so this call makes a new view, and the old one must leave the subviews.
    header->setContentConfiguration(PlatformAgnosticHostingViewConfiguration<Strip>{Strip{25}}.margins(ui::Edge::leading, 8));
    EXPECT_NE(header->contentView(), first);
    EXPECT_EQ(header->subviews(), std::vector<std::shared_ptr<NSView>>{header->contentView()});
    header->setContentConfiguration(std::nullopt);
    EXPECT_FALSE(header->contentView());
    EXPECT_TRUE(header->subviews().empty());
}

TEST(PlatformAgnosticCollectionViewCell, OutsideACollectionViewOnlyRecordsItsContentHeight) {
    auto cell = std::make_shared<PlatformAgnosticCollectionViewCell>();
    cell->setContentConfiguration(StripConfiguration{Strip{10}});
    // The frame is set by hand to a height other than the strip's 10, which shows that the
    // recorded 33 comes from the laid out view and not from the configuration.
    cell->contentView()->view()->setFrame({0, 0, 80, 33});
    cell->viewDidLayout();
    EXPECT_EQ(cell->previousContentHeight(), 33);
    // Without content the next layout records 0 instead of keeping the stale 33.
    cell->setContentConfiguration(std::nullopt);
    cell->viewDidLayout();
    EXPECT_EQ(cell->previousContentHeight(), 0);
}

}  // namespace collection_view_cell_tests
