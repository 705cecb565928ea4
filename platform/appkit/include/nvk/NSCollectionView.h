#pragma once
// Collection views: a flipped view that shows the elements a layout places
// (items and supplementary views such as section headers) for the index
// paths a data source counts. Only the elements inside the visible rectangle
// exist: scrolling or a new layout makes the newly visible ones through the
// data source and parks the ones that left in per-identifier reuse queues.
//
// The view scrolls itself: its frame is the viewport and its bounds origin
// the scroll offset into the layout's content, clamped to the content size.
//
// Self-sizing: with a layout that asks for it (estimated sizes), each
// visible element is asked for its preferred layout attributes when it
// appears and after every full invalidation of the layout; a size that
// differs goes back to the layout through an invalidation context, and the
// pass repeats (a few times at most) until the sizes settle.
//
// Animated changes apply at once (see NSAnimationContext). Main thread only.

#include "nvk/NSUserInterfaceItemIdentifier.h"
#include "nvk/NSView.h"
#include "nvk/NSViewController.h"

#include <any>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace nvk {

class NSCollectionView;

// An item's place: its section and its position in the section.
struct IndexPath {
    int section = 0;
    int item = 0;
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

}  // namespace nvk

template <>
struct std::hash<nvk::IndexPath> {
    std::size_t operator()(const nvk::IndexPath& p) const noexcept {
        const std::uint64_t bits = (std::uint64_t{static_cast<std::uint32_t>(p.section)} << 32) |
                                   static_cast<std::uint32_t>(p.item);
        return std::hash<std::uint64_t>()(bits);
    }
};

namespace nvk {

// Where scrolling to an item puts it; options combine.
struct NSCollectionViewScrollPosition {
    static constexpr unsigned none = 0;
    static constexpr unsigned top = 1u << 0;
    static constexpr unsigned centeredVertically = 1u << 1;
    static constexpr unsigned bottom = 1u << 2;
    static constexpr unsigned left = 1u << 3;
    static constexpr unsigned centeredHorizontally = 1u << 4;
    static constexpr unsigned right = 1u << 5;
    static constexpr unsigned leadingEdge = 1u << 6;
    static constexpr unsigned trailingEdge = 1u << 7;
    static constexpr unsigned nearestVerticalEdge = 1u << 8;
    static constexpr unsigned nearestHorizontalEdge = 1u << 9;
};

inline const std::string NSCollectionElementKindSectionHeader = "UICollectionElementKindSectionHeader";
inline const std::string NSCollectionElementKindSectionFooter = "UICollectionElementKindSectionFooter";

enum class NSCollectionElementCategory { item, supplementaryView };

// Insets of a section's content.
struct NSCollectionLayoutEdgeInsets {
    double top = 0, leading = 0, bottom = 0, trailing = 0;
    friend bool operator==(const NSCollectionLayoutEdgeInsets&, const NSCollectionLayoutEdgeInsets&) = default;
};

// Where a layout puts one element, in the collection view's (flipped)
// coordinates.
class NSCollectionViewLayoutAttributes {
public:
    static std::shared_ptr<NSCollectionViewLayoutAttributes> forItem(IndexPath indexPath);
    static std::shared_ptr<NSCollectionViewLayoutAttributes> forSupplementaryView(std::string kind, IndexPath indexPath);
    std::shared_ptr<NSCollectionViewLayoutAttributes> copy() const {
        return std::make_shared<NSCollectionViewLayoutAttributes>(*this);
    }

    IndexPath indexPath() const { return indexPath_; }
    NSCollectionElementCategory representedElementCategory() const { return category_; }
    // The supplementary kind; empty for items.
    const std::string& representedElementKind() const { return kind_; }
    Rect frame() const { return frame_; }
    void setFrame(Rect frame) { frame_ = frame; }
    Size size() const { return frame_.size; }
    void setSize(Size size) { frame_.size = size; }
    double alpha() const { return alpha_; }
    void setAlpha(double alpha) { alpha_ = alpha; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }

private:
    IndexPath indexPath_;
    NSCollectionElementCategory category_ = NSCollectionElementCategory::item;
    std::string kind_;
    Rect frame_;
    double alpha_ = 1;
    bool hidden_ = false;
};

// What an invalidation throws away, and the sizes elements measured.
class NSCollectionViewLayoutInvalidationContext {
public:
    struct MeasuredSize {
        std::string kind;  // empty for items
        IndexPath indexPath;
        Size size;
    };

    virtual ~NSCollectionViewLayoutInvalidationContext() = default;

    bool invalidateEverything() const { return everything_; }
    void setInvalidateEverything(bool everything) { everything_ = everything; }
    bool invalidateDataSourceCounts() const { return dataSourceCounts_; }
    void setInvalidateDataSourceCounts(bool counts) { dataSourceCounts_ = counts; }
    const std::set<IndexPath>& invalidatedItemIndexPaths() const { return items_; }
    void invalidateItemsAtIndexPaths(const std::set<IndexPath>& paths) { items_.insert(paths.begin(), paths.end()); }
    Size contentSizeAdjustment() const { return contentSizeAdjustment_; }
    void setContentSizeAdjustment(Size adjustment) { contentSizeAdjustment_ = adjustment; }
    const std::vector<MeasuredSize>& measuredSizes() const { return measured_; }
    void addMeasuredSize(MeasuredSize size) { measured_.push_back(std::move(size)); }

private:
    bool everything_ = false;
    bool dataSourceCounts_ = false;
    std::set<IndexPath> items_;
    Size contentSizeAdjustment_;
    std::vector<MeasuredSize> measured_;
};

// Places the elements of one collection view. Subclasses compute their
// attributes in prepareLayout, which the collection view calls before it
// reads any attributes after an invalidation.
class NSCollectionViewLayout : public std::enable_shared_from_this<NSCollectionViewLayout> {
public:
    using Attributes = std::shared_ptr<NSCollectionViewLayoutAttributes>;

    virtual ~NSCollectionViewLayout() = default;

    std::shared_ptr<NSCollectionView> collectionView() const { return collectionView_.lock(); }

    virtual void prepareLayout() {}
    virtual Size collectionViewContentSize() const { return {}; }
    virtual std::vector<Attributes> layoutAttributesForElementsInRect(Rect rect) const;
    virtual Attributes layoutAttributesForItemAtIndexPath(IndexPath indexPath) const;
    virtual Attributes layoutAttributesForSupplementaryViewOfKind(const std::string& kind, IndexPath indexPath) const;

    // Throws away everything (the next pass prepares again and remeasures
    // the visible elements).
    void invalidateLayout();
    virtual void invalidateLayoutWithContext(const NSCollectionViewLayoutInvalidationContext& context);
    bool isPrepared() const { return prepared_; }

    // Self-sizing: whether elements are asked for their preferred size.
    virtual bool usesSelfSizing() const { return false; }
    virtual bool shouldInvalidateLayoutForPreferredLayoutAttributes(const NSCollectionViewLayoutAttributes& preferred,
                                                                    const NSCollectionViewLayoutAttributes& original) const;
    // A context invalidating the element and carrying its measured size.
    virtual std::shared_ptr<NSCollectionViewLayoutInvalidationContext> invalidationContextForPreferredLayoutAttributes(
        const NSCollectionViewLayoutAttributes& preferred, const NSCollectionViewLayoutAttributes& original);

protected:
    // The size an element measured since the data last changed, if any.
    std::optional<Size> measuredSize(const std::string& kind, IndexPath indexPath) const;
    // What prepareLayout computed, in scrolling order; the default lookups
    // answer from it.
    void setPreparedAttributes(std::vector<Attributes> attributes);

private:
    friend class NSCollectionView;
    std::weak_ptr<NSCollectionView> collectionView_;
    bool prepared_ = false;
    std::map<std::pair<std::string, IndexPath>, Size> measured_;
    std::vector<Attributes> attributes_;
    std::unordered_map<IndexPath, std::size_t> itemIndex_;
};

// Items, supplementary views: what the collection view asks for sizes.
class NSCollectionViewElement {
public:
    virtual ~NSCollectionViewElement() = default;
    // The attributes the element would like; the default keeps the given
    // ones (a copy).
    virtual std::shared_ptr<NSCollectionViewLayoutAttributes> preferredLayoutAttributesFittingAttributes(
        const std::shared_ptr<NSCollectionViewLayoutAttributes>& attributes);
    virtual void applyLayoutAttributes(const NSCollectionViewLayoutAttributes&) {}
    virtual void prepareForReuse() {}
};

enum class NSCollectionViewItemHighlightState { none, forSelection, forDeselection, asDropTarget };

// A controller whose view shows one item.
class NSCollectionViewItem : public NSViewController, public NSCollectionViewElement {
public:
    NSCollectionViewItem() = default;

    std::shared_ptr<NSCollectionView> collectionView() const { return collectionView_.lock(); }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; }
    NSCollectionViewItemHighlightState highlightState() const { return highlight_; }
    virtual void setHighlightState(NSCollectionViewItemHighlightState state) { highlight_ = state; }
    const NSUserInterfaceItemIdentifier& identifier() const { return identifier_; }

private:
    friend class NSCollectionView;
    std::weak_ptr<NSCollectionView> collectionView_;
    NSUserInterfaceItemIdentifier identifier_;
    bool selected_ = false;
    NSCollectionViewItemHighlightState highlight_ = NSCollectionViewItemHighlightState::none;
};

class NSCollectionViewDataSource {
public:
    virtual ~NSCollectionViewDataSource() = default;
    virtual int numberOfSectionsInCollectionView(NSCollectionView&) { return 1; }
    virtual int numberOfItemsInSection(NSCollectionView& collectionView, int section) = 0;
    virtual std::shared_ptr<NSCollectionViewItem> itemForRepresentedObjectAtIndexPath(NSCollectionView& collectionView,
                                                                                       IndexPath indexPath) = 0;
    virtual std::shared_ptr<NSView> viewForSupplementaryElementOfKind(NSCollectionView&, const std::string&, IndexPath) {
        return nullptr;
    }
};

class NSCollectionView : public NSView {
public:
    using ItemFactory = std::function<std::shared_ptr<NSCollectionViewItem>()>;
    using SupplementaryViewFactory = std::function<std::shared_ptr<NSView>(Rect frame)>;

    static std::shared_ptr<NSCollectionView> make(Rect frame = {});
    explicit NSCollectionView(Rect frame = {}) : NSView(frame) {}
    ~NSCollectionView() override;

    bool isFlipped() const override { return true; }

    // Layout and data.
    const std::shared_ptr<NSCollectionViewLayout>& collectionViewLayout() const { return layout_; }
    void setCollectionViewLayout(const std::shared_ptr<NSCollectionViewLayout>& layout);
    // Held weakly, as the platform does.
    std::shared_ptr<NSCollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<NSCollectionViewDataSource>& dataSource);
    int numberOfSections();
    int numberOfItemsInSection(int section);
    // Drops every element and measurement and asks the data source again.
    void reloadData();
    // Makes the visible items at these paths again through the data source
    // and invalidates the layout (an empty set only re-measures).
    void reloadItemsAtIndexPaths(const std::set<IndexPath>& indexPaths);

    // Registrations and reuse. Making an element for an identifier nothing
    // was registered under is a programming error and ends the process.
    void registerClassForItem(ItemFactory factory, const NSUserInterfaceItemIdentifier& identifier);
    template <class Item>
    void registerClassForItem(const NSUserInterfaceItemIdentifier& identifier) {
        registerClassForItem([] { return std::make_shared<Item>(); }, identifier);
    }
    void registerClassForSupplementaryView(SupplementaryViewFactory factory, const std::string& kind,
                                           const NSUserInterfaceItemIdentifier& identifier);
    std::shared_ptr<NSCollectionViewItem> makeItem(const NSUserInterfaceItemIdentifier& identifier, IndexPath indexPath);
    std::shared_ptr<NSView> makeSupplementaryView(const std::string& kind, const NSUserInterfaceItemIdentifier& identifier,
                                                  IndexPath indexPath);

    // The elements that exist now (the visible ones).
    std::set<IndexPath> indexPathsForVisibleItems() const;
    std::vector<std::shared_ptr<NSCollectionViewItem>> visibleItems() const;
    std::shared_ptr<NSCollectionViewItem> itemAtIndexPath(IndexPath indexPath) const;
    std::optional<IndexPath> indexPathForItem(const NSCollectionViewItem& item) const;
    std::shared_ptr<NSView> supplementaryViewForElementKind(const std::string& kind, IndexPath indexPath) const;
    // Asks the layout (prepared first when it needs to be).
    std::shared_ptr<NSCollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(IndexPath indexPath);
    std::shared_ptr<NSCollectionViewLayoutAttributes> layoutAttributesForSupplementaryElementOfKind(
        const std::string& kind, IndexPath indexPath);

    // Selection.
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable) { selectable_ = selectable; }
    const std::set<IndexPath>& selectionIndexPaths() const { return selection_; }
    void selectItemsAtIndexPaths(const std::set<IndexPath>& indexPaths, unsigned scrollPosition);
    void deselectItemsAtIndexPaths(const std::set<IndexPath>& indexPaths);

    // Scrolling. The visible rectangle is the bounds.
    Rect visibleRect() const { return bounds(); }
    Size contentSize();
    // Makes point the visible origin, clamped to the content.
    void scrollPoint(Point point);
    // Scrolls as little as needed to show rect; false when nothing moved.
    bool scrollRectToVisible(Rect rect);
    // Brings the elements in line with the scroll offset now.
    void reflectScrolledClipView() { tile(); }

    // Values that other layers attach to this view under their own key
    // addresses; empty when nothing is attached.
    std::any associatedObject(const void* key) const;
    void setAssociatedObject(const void* key, std::any value);

    void layout() override;

    // For the diffable data source: moves the existing elements to the
    // paths their content now has (none drops them), then lays out again
    // without asking the data source for the elements that moved.
    void moveElements(const std::function<std::optional<IndexPath>(IndexPath)>& newIndexPath);

    // Elements made (not reused) since the view was made.
    std::uint64_t madeElementCount() const { return made_; }

private:
    struct Supplementary {
        std::shared_ptr<NSView> view;
        std::string identifier;
    };
    using SupplementaryKey = std::pair<std::string, IndexPath>;

    void tile();
    void prepareLayoutIfNeeded();
    void recycle(const std::shared_ptr<NSCollectionViewItem>& item);
    void recycle(const std::string& kind, Supplementary element);
    void clampScrollOffset();
    void invalidateForEverything() { remeasureAll_ = true; }

    friend class NSCollectionViewLayout;

    std::shared_ptr<NSCollectionViewLayout> layout_;
    std::weak_ptr<NSCollectionViewDataSource> dataSource_;
    std::unordered_map<std::string, ItemFactory> itemFactories_;
    std::map<std::pair<std::string, std::string>, SupplementaryViewFactory> supplementaryFactories_;
    std::unordered_map<std::string, std::vector<std::shared_ptr<NSCollectionViewItem>>> itemQueues_;
    std::map<std::pair<std::string, std::string>, std::vector<std::shared_ptr<NSView>>> supplementaryQueues_;
    std::map<IndexPath, std::shared_ptr<NSCollectionViewItem>> items_;
    std::map<SupplementaryKey, Supplementary> supplementaries_;
    std::set<std::pair<std::string, IndexPath>> measured_;
    // Supplementary views made since the last placement, with their
    // identifiers (weak: the caller may drop a view it made).
    std::vector<std::pair<std::weak_ptr<NSView>, std::string>> pendingSupplementaryIdentifiers_;
    std::set<IndexPath> selection_;
    std::vector<std::pair<const void*, std::any>> associated_;
    double preparedWidth_ = -1;
    bool selectable_ = false;
    bool remeasureAll_ = true;
    bool tiling_ = false;
    std::uint64_t made_ = 0;
};

}  // namespace nvk

