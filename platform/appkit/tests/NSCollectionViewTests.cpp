/*
 * Drives a collection view with no window and compares the resulting frames, item identities and
 * scroll offsets with values worked out by hand. The fixture joins a layout, a view and a diffable
 * data source. Each show call applies a complete snapshot and then forces a layout pass, and that
 * pass is what asks the provider for the items in view. A test that scrolls must run layout again
 * before it looks at items, while the scroll offset itself can be read at once. Pointer equality
 * and creation counters tell a reused element from a new one.
 */
#include "nvk/MainExecutor.h"
#include "nvk/NSCollectionView.h"
#include "nvk/NSCollectionViewCompositionalLayout.h"
#include "nvk/NSCollectionViewDiffableDataSource.h"
#include "nvk/NSCollectionViewFlowLayout.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace nvk;

namespace ns_collection_view_tests {

// An item whose preferred height is set from outside (self-sizing).
class SizedItem : public NSCollectionViewItem {
public:
    // Zero means no preference, which leaves the height the layout proposed.
    double preferredHeight = 0;
    std::shared_ptr<NSCollectionViewLayoutAttributes> preferredLayoutAttributesFittingAttributes(
        const std::shared_ptr<NSCollectionViewLayoutAttributes>& attributes) override {
        // Works on a copy, so the attributes passed in by the caller keep their size; only the
        // height is ever replaced, never the width.
        auto out = attributes->copy();
        if (preferredHeight > 0) out->setSize({attributes->size().width, preferredHeight});
        return out;
    }
};

const NSUserInterfaceItemIdentifier kCell{"cell"};

// A diffable list of string items in one section, with the calls the
// item provider received.
struct List {
    std::shared_ptr<NSCollectionView> view;
    std::shared_ptr<NSCollectionViewDiffableDataSource<int, std::string>> source;
    // Identifiers in the order the provider was asked for them; a test clears this to see only the
    // calls of its next step.
    std::vector<std::string> provided;
    // Read when the provider runs, so entries must be set before show. An identifier without an
    // entry gets height 0, that is, the layout's estimate.
    std::map<std::string, double> heights;

    explicit List(std::shared_ptr<NSCollectionViewLayout> layout, Rect frame = {0, 0, 200, 100}) {
        view = NSCollectionView::make(frame);
        view->setCollectionViewLayout(std::move(layout));
        view->registerClassForItem<SizedItem>(kCell);
        // The provider captures this, so a List must stay at its address for as long as the data
        // source can call it: don't copy or move one.
        source = NSCollectionViewDiffableDataSource<int, std::string>::make(
            view, [this](NSCollectionView& cv, IndexPath path, const std::string& id) {
                provided.push_back(id);
                // The downcast holds because kCell was registered with SizedItem above;
                // registering another class under kCell would make it undefined behaviour.
                auto item = std::static_pointer_cast<SizedItem>(cv.makeItem(kCell, path));
                // Assigned on every call, also when it is 0, because a reused item could still
                // carry the height of the identifier it showed before.
                item->preferredHeight = heights.contains(id) ? heights[id] : 0;
                item->setTitle(id);
                return item;
            });
    }
    // Replaces the whole content: the snapshot starts empty, so identifiers left out of ids are
    // removed. Section 0 must be appended before the items that go into it.
    void show(const std::vector<std::string>& ids, bool animated = false) {
        NSDiffableDataSourceSnapshot<int, std::string> snapshot;
        snapshot.appendSections({0});
        snapshot.appendItems(ids);
        source->applySnapshot(snapshot, animated);
        view->layoutSubtreeIfNeeded();
    }
    std::vector<std::string> visibleTitles() const {
        std::vector<std::string> out;
        for (const auto& item : view->visibleItems()) out.push_back(item->title());
        return out;
    }
};

std::vector<std::string> names(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("i" + std::to_string(i));
    return out;
}

// Full-width rows for the default 200-point List: one item per line and no gaps, so row n starts
// at n * height. With height 20 the 100-point viewport shows exactly five rows.
std::shared_ptr<NSCollectionViewFlowLayout> rows(double height) {
    auto flow = std::make_shared<NSCollectionViewFlowLayout>();
    flow->itemSize = {200, height};
    flow->minimumLineSpacing = 0;
    return flow;
}

// The first line starts at 28, the header's 20 plus the top inset of 8. The fourth item doesn't
// fit beside the third and goes to 28 + 30 + 5 = 63.
TEST(NSCollectionViewTests, FlowLayoutWrapsLinesInsideTheSectionInset) {
    auto flow = std::make_shared<NSCollectionViewFlowLayout>();
    flow->itemSize = {60, 30};
    flow->minimumInteritemSpacing = 10;
    flow->minimumLineSpacing = 5;
    flow->sectionInset = {8, 10, 8, 10};
    flow->headerReferenceSize = {0, 20};
    List list(flow, {0, 0, 220, 400});
    list.show(names(4));
    // 200 points between the insets hold three items of 60 with 10 between.
    const Rect expected[] = {{10, 28, 60, 30}, {80, 28, 60, 30}, {150, 28, 60, 30}, {10, 63, 60, 30}};
    for (int i = 0; i < 4; ++i) {
        auto attributes = list.view->layoutAttributesForItemAtIndexPath({0, i});
        ASSERT_TRUE(attributes);
        EXPECT_EQ(attributes->frame(), expected[i]) << i;
        EXPECT_EQ(list.view->itemAtIndexPath({0, i})->view()->frame(), expected[i]);
    }
    auto header = list.view->layoutAttributesForSupplementaryElementOfKind(NSCollectionElementKindSectionHeader, {0, 0});
    ASSERT_TRUE(header);
    // The header spans the full 220 points although its reference width is 0, and the section
    // inset doesn't move it.
    EXPECT_EQ(header->frame(), (Rect{0, 0, 220, 20}));
    // The last line ends at 63 + 30 = 93, and the bottom inset of 8 makes 101.
    EXPECT_EQ(list.view->contentSize().height, 101);
    EXPECT_FALSE(list.view->layoutAttributesForItemAtIndexPath({0, 4}));
}

TEST(NSCollectionViewTests, OnlyVisibleItemsExistAndScrollingReusesThem) {
    List list(rows(20));
    list.show(names(100));
    EXPECT_EQ(list.view->indexPathsForVisibleItems().size(), 5u);
    EXPECT_EQ(list.provided.size(), 5u);
    const auto made = list.view->madeElementCount();

    // Row 50 starts at 50 * 20 = 1000, so none of the first five rows stays in view and all five
    // items have to change identity.
    list.view->scrollPoint({0, 1000});
    list.view->layoutSubtreeIfNeeded();
    EXPECT_EQ(list.visibleTitles(), (std::vector<std::string>{"i50", "i51", "i52", "i53", "i54"}));
    EXPECT_EQ(list.view->madeElementCount(), made) << "items that left are reused";
    EXPECT_EQ(list.view->subviews().size(), 5u);

    // Clamped to the content: 100 rows of 20 in a 100-point viewport.
    list.view->scrollPoint({50, 5000});
    // The largest vertical offset is 100 * 20 - 100 = 1900. The content is no wider than the view,
    // so x goes back to 0. No layout pass is needed here: the offset is clamped by the scroll
    // itself.
    EXPECT_EQ(list.view->visibleRect().origin, (Point{0, 1900}));
}

TEST(NSCollectionViewTests, DrawsTheItemsAtTheScrollOffset) {
    List list(rows(20));
    list.show(names(100));
    list.view->scrollPoint({0, 1010});  // row 50 half out at the top
    list.view->layoutSubtreeIfNeeded();
    for (const auto& item : list.view->visibleItems()) {
        // Drops the leading "i" that names() puts before the row number.
        const bool odd = std::stoi(item->title().substr(1)) % 2 != 0;
        item->view()->setWantsLayer(true);
        item->view()->layer()->backgroundColor = odd ? NSColor::sRGB(1, 0, 0) : NSColor::sRGB(0, 0, 1);
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 100);
    cairo_t* cr = cairo_create(surface);
    list.view->display(cr);
    cairo_surface_flush(surface);
    const auto* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Samples the red channel in the middle of the row. At offset 1010, row 50 covers y -10 to 10,
    // row 51 covers 10 to 30 and row 52 covers 30 to 50, so 5, 15 and 35 each fall well inside one
    // row.
    auto red = [&](int y) { return data[y * stride + 100 * 4 + 2]; };  // BGRA
    // Row 50 (blue) shows its lower half at the top, row 51 (red) below it.
    EXPECT_EQ(red(5), 0);
    EXPECT_EQ(red(15), 255);
    EXPECT_EQ(red(35), 0);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST(NSCollectionViewTests, HeadersComeFromTheDataSourceAndGoBackToTheirQueue) {
    auto flow = rows(20);
    flow->headerReferenceSize = {0, 30};
    List list(flow);
    const NSUserInterfaceItemIdentifier kHeader{"header"};
    // Counts factory calls, so it stays at 1 if the header that scrolled away is the one that
    // comes back.
    int made = 0;
    list.view->registerClassForSupplementaryView(
        [&](Rect frame) {
            ++made;
            return NSView::make(frame);
        },
        NSCollectionElementKindSectionHeader, kHeader);
    // Must be set before show, whose layout pass already asks for the header.
    list.source->supplementaryViewProvider = [&](NSCollectionView& cv, const std::string& kind, IndexPath path) {
        return cv.makeSupplementaryView(kind, kHeader, path);
    };
    list.show(names(50));
    auto header = list.view->supplementaryViewForElementKind(NSCollectionElementKindSectionHeader, {0, 0});
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frame(), (Rect{0, 0, 200, 30}));
    EXPECT_EQ(header->superview(), list.view);

    list.view->scrollPoint({0, 500});
    list.view->layoutSubtreeIfNeeded();
    EXPECT_FALSE(list.view->supplementaryViewForElementKind(NSCollectionElementKindSectionHeader, {0, 0}));
    // The local pointer keeps the header alive after it leaves the view, which lets the test check
    // that it was detached and later compare it with the one shown again.
    EXPECT_FALSE(header->superview());
    list.view->scrollPoint({0, 0});
    list.view->layoutSubtreeIfNeeded();
    EXPECT_EQ(list.view->supplementaryViewForElementKind(NSCollectionElementKindSectionHeader, {0, 0}), header);
    EXPECT_EQ(made, 1);
}

TEST(NSCollectionViewTests, ScrollRectToVisibleMovesAsLittleAsNeeded) {
    List list(rows(20));
    list.show(names(100));
    // The rectangle ends at 170, so the 100-point viewport moves down just enough to end there:
    // 170 - 100 = 70.
    EXPECT_TRUE(list.view->scrollRectToVisible({0, 150, 200, 20}));
    EXPECT_EQ(list.view->visibleRect().origin.y, 70);
    // 100 to 120 already lies within 70 to 170: nothing moves and the result is false.
    EXPECT_FALSE(list.view->scrollRectToVisible({0, 100, 200, 20}));
    // This one lies above the viewport, so its top edge, 40, becomes the new origin.
    EXPECT_TRUE(list.view->scrollRectToVisible({0, 40, 200, 20}));
    EXPECT_EQ(list.view->visibleRect().origin.y, 40);
}

TEST(NSCollectionViewTests, ApplyingASnapshotKeepsItemsWhoseIdentifiersStay) {
    List list(rows(20));
    list.show({"a", "b", "c"});
    auto b = list.view->itemAtIndexPath({0, 1});
    // Forgets the calls for a, b and c, so that the next list holds only what the second snapshot
    // had to ask for.
    list.provided.clear();

    list.show({"c", "x", "b"});
    EXPECT_EQ(list.view->itemAtIndexPath({0, 2}), b) << "moved, not made again";
    EXPECT_EQ(list.provided, std::vector<std::string>{"x"});
    EXPECT_EQ(list.visibleTitles(), (std::vector<std::string>{"c", "x", "b"}));
    EXPECT_EQ(list.source->itemIdentifierForIndexPath({0, 1}), "x");
    EXPECT_EQ(list.source->indexPathForItemIdentifier("a"), std::nullopt);

    bool completed = false;
    NSDiffableDataSourceSnapshot<int, std::string> empty;
    list.source->applySnapshot(empty, true, [&] { completed = true; });
    EXPECT_FALSE(completed) << "an animated apply completes on a later turn";
    // Runs the main executor until the completion has been called; without it the flag would stay
    // false.
    MainExecutor::shared().runUntil([&] { return completed; });
    list.view->layoutSubtreeIfNeeded();
    EXPECT_TRUE(list.view->visibleItems().empty());
}

// Each top is the previous top plus the measured height plus the gap of 4: 10, 10 + 30 + 4 = 44,
// 44 + 70 + 4 = 118, 118 + 20 + 4 = 142. The viewport is 200 high so that all four rows are in
// view with the estimates too (the last would start at 172) and get measured.
TEST(NSCollectionViewTests, SelfSizingReplacesEstimatesWithMeasuredHeights) {
    NSCollectionLayoutSection section{
        .group = NSCollectionLayoutGroup::horizontal(
            {NSCollectionLayoutDimension::fractionalWidth(1), NSCollectionLayoutDimension::estimated(50)}, {}),
        .interGroupSpacing = 4,
        .contentInsets = {10, 0, 10, 0},
        .boundarySupplementaryItems = {}};
    List list(std::make_shared<NSCollectionViewCompositionalLayout>(section), {0, 0, 200, 200});
    list.heights = {{"a", 30}, {"b", 70}, {"c", 20}};
    list.show({"a", "b", "c", "d"});
    // Measured rows, and the estimate for the one that measured nothing.
    const double tops[] = {10, 44, 118, 142};
    const double heights[] = {30, 70, 20, 50};
    for (int i = 0; i < 4; ++i) {
        auto attributes = list.view->layoutAttributesForItemAtIndexPath({0, i});
        EXPECT_EQ(attributes->frame(), (Rect{0, tops[i], 200, heights[i]})) << i;
    }
    // The last row ends at 142 + 50 = 192, plus the bottom inset of 10.
    EXPECT_EQ(list.view->contentSize().height, 202);
}

// The insets leave 300 of 320 points, which three columns share as 100 each. Item 3 opens a second
// group at 24 + 40 + 5 = 69, below the header, the first group and the gap. Unlike the flow
// layout's header, this one is kept within the side insets.
TEST(NSCollectionViewTests, CompositionalGroupsPlaceColumnsAndBoundaryItems) {
    NSCollectionLayoutSection section{
        .group = NSCollectionLayoutGroup::horizontal(
            {NSCollectionLayoutDimension::fractionalWidth(1), NSCollectionLayoutDimension::absolute(40)}, {}, 3),
        .interGroupSpacing = 5,
        .contentInsets = {0, 10, 0, 10},
        .boundarySupplementaryItems = {{{NSCollectionLayoutDimension::fractionalWidth(1),
                                          NSCollectionLayoutDimension::absolute(24)},
                                         "header",
                                         NSCollectionLayoutBoundarySupplementaryItem::Alignment::top}}};
    List list(std::make_shared<NSCollectionViewCompositionalLayout>(section), {0, 0, 320, 300});
    list.show(names(4));
    struct Case {
        int item;
        Rect frame;
    };
    for (const auto& c : {Case{0, {10, 24, 100, 40}}, Case{2, {210, 24, 100, 40}}, Case{3, {10, 69, 100, 40}}}) {
        EXPECT_EQ(list.view->layoutAttributesForItemAtIndexPath({0, c.item})->frame(), c.frame) << c.item;
    }
    EXPECT_EQ(list.view->layoutAttributesForSupplementaryElementOfKind("header", {0, 0})->frame(),
              (Rect{10, 0, 300, 24}));
}

// An identifier is unique across the whole snapshot, not just its section: the second 2 is
// dropped, and so is the 3 offered to "t" because "s" has it. Items appended without a section go
// to the last one.
TEST(NSCollectionViewTests, SnapshotKeepsEachIdentifierOnce) {
    NSDiffableDataSourceSnapshot<std::string, int> snapshot;
    snapshot.appendSections({"s", "t"});
    snapshot.appendItems({1, 2, 2, 3}, std::string("s"));
    snapshot.appendItems({3, 4});
    EXPECT_EQ(snapshot.itemIdentifiersInSection("s"), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(snapshot.itemIdentifiersInSection("t"), (std::vector<int>{4}));
    EXPECT_EQ(snapshot.indexPathForItemIdentifier(4), (IndexPath{1, 0}));
    // Takes the section's items with it and moves "t" from index 1 to 0, so item 4 changes its
    // path without being touched.
    snapshot.deleteSections({"s"});
    EXPECT_EQ(snapshot.indexPathForItemIdentifier(4), (IndexPath{0, 0}));
    EXPECT_EQ(snapshot.numberOfItems(), 1);
}

}  // namespace ns_collection_view_tests
