/*
 * Shows just the part of a layout that meets the visible rectangle and reuses elements through
 * queues. The layout prepares attributes; tile takes those in view, recycles what left, asks the
 * data source for what arrived and places it. In a self-sizing layout the placed elements are then
 * measured, and a changed size invalidates the layout and starts another round. The data source
 * gets its elements from makeItem and makeSupplementaryView, which empty a queue before they call
 * a registered factory.
 */
#include "nvk/NSCollectionView.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace nvk {

namespace {

// Rectangles that merely share an edge do not meet: an element ending at y 100 is outside a view
// starting at 100. One of zero height strictly inside the other does count.
bool intersects(Rect a, Rect b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

// Stops the process, as there is no element to return for an identifier nobody registered.
[[noreturn]] void unregistered(const char* what, const std::string& identifier) {
    std::fprintf(stderr, "NSCollectionView: no %s registered for identifier \"%s\"\n", what, identifier.c_str());
    std::abort();
}

}  // namespace

// MARK: Layout attributes and layouts

std::shared_ptr<NSCollectionViewLayoutAttributes> NSCollectionViewLayoutAttributes::forItem(IndexPath indexPath) {
    auto attributes = std::make_shared<NSCollectionViewLayoutAttributes>();
    attributes->indexPath_ = indexPath;
    return attributes;
}

std::shared_ptr<NSCollectionViewLayoutAttributes> NSCollectionViewLayoutAttributes::forSupplementaryView(std::string kind,
                                                                                                      IndexPath indexPath) {
    auto attributes = std::make_shared<NSCollectionViewLayoutAttributes>();
    attributes->indexPath_ = indexPath;
    attributes->category_ = NSCollectionElementCategory::supplementaryView;
    attributes->kind_ = std::move(kind);
    return attributes;
}

// A linear scan that keeps the prepared order, which is also the order in which tile places new
// elements.
std::vector<NSCollectionViewLayout::Attributes> NSCollectionViewLayout::layoutAttributesForElementsInRect(Rect rect) const {
    std::vector<Attributes> out;
    for (const auto& a : attributes_) {
        if (intersects(a->frame(), rect)) out.push_back(a);
    }
    return out;
}

NSCollectionViewLayout::Attributes NSCollectionViewLayout::layoutAttributesForItemAtIndexPath(IndexPath indexPath) const {
    auto it = itemIndex_.find(indexPath);
    return it == itemIndex_.end() ? nullptr : attributes_[it->second];
}

NSCollectionViewLayout::Attributes NSCollectionViewLayout::layoutAttributesForSupplementaryViewOfKind(
    const std::string& kind, IndexPath indexPath) const {
    // Supplementary views are not in itemIndex_, so they are searched for one by one.
    for (const auto& a : attributes_) {
        if (a->representedElementCategory() == NSCollectionElementCategory::supplementaryView &&
            a->representedElementKind() == kind && a->indexPath() == indexPath) {
            return a;
        }
    }
    return nullptr;
}

void NSCollectionViewLayout::setPreparedAttributes(std::vector<Attributes> attributes) {
    attributes_ = std::move(attributes);
    // The index stores positions in attributes_, so the two must be replaced together.
    itemIndex_.clear();
    for (std::size_t i = 0; i < attributes_.size(); ++i) {
        if (attributes_[i]->representedElementCategory() == NSCollectionElementCategory::item) {
            // If an index path occurs twice, emplace keeps the first.
            itemIndex_.emplace(attributes_[i]->indexPath(), i);
        }
    }
}

void NSCollectionViewLayout::invalidateLayout() {
    NSCollectionViewLayoutInvalidationContext context;
    context.setInvalidateEverything(true);
    invalidateLayoutWithContext(context);
}

void NSCollectionViewLayout::invalidateLayoutWithContext(const NSCollectionViewLayoutInvalidationContext& context) {
    // The next prepareLayoutIfNeeded sees this and prepares again; nothing is computed here.
    prepared_ = false;
    // Old sizes are cleared first, so that sizes carried by the same context survive.
    if (context.invalidateDataSourceCounts()) measured_.clear();
    for (const auto& m : context.measuredSizes()) measured_[{m.kind, m.indexPath}] = m.size;
    if (auto view = collectionView()) {
        if (context.invalidateEverything()) view->invalidateForEverything();
        view->setNeedsLayout(true);
    }
}

bool NSCollectionViewLayout::shouldInvalidateLayoutForPreferredLayoutAttributes(
    const NSCollectionViewLayoutAttributes& preferred, const NSCollectionViewLayoutAttributes& original) const {
    // Any difference in width or height counts, however small.
    return preferred.size() != original.size();
}

std::shared_ptr<NSCollectionViewLayoutInvalidationContext> NSCollectionViewLayout::invalidationContextForPreferredLayoutAttributes(
    const NSCollectionViewLayoutAttributes& preferred, const NSCollectionViewLayoutAttributes& original) {
    auto context = std::make_shared<NSCollectionViewLayoutInvalidationContext>();
    if (original.representedElementCategory() == NSCollectionElementCategory::item) {
        context->invalidateItemsAtIndexPaths({original.indexPath()});
    }
    // This is how a measured size reaches the layout: invalidateLayoutWithContext stores it under
    // kind and index path, and measuredSize reads it back.
    context->addMeasuredSize({original.representedElementKind(), original.indexPath(), preferred.size()});
    // New size minus old: an element laid out 44 high that prefers 60 gives a height of 16.
    context->setContentSizeAdjustment(
        {preferred.size().width - original.size().width, preferred.size().height - original.size().height});
    return context;
}

std::optional<Size> NSCollectionViewLayout::measuredSize(const std::string& kind, IndexPath indexPath) const {
    auto it = measured_.find({kind, indexPath});
    if (it == measured_.end()) return std::nullopt;
    return it->second;
}

// By default an element accepts the size it was given, so measuring it changes nothing. The result
// is a copy, which keeps the layout's own attributes out of reach.
std::shared_ptr<NSCollectionViewLayoutAttributes> NSCollectionViewElement::preferredLayoutAttributesFittingAttributes(
    const std::shared_ptr<NSCollectionViewLayoutAttributes>& attributes) {
    return attributes ? attributes->copy() : nullptr;
}

// MARK: Collection view

std::shared_ptr<NSCollectionView> NSCollectionView::make(Rect frame) { return std::make_shared<NSCollectionView>(frame); }

NSCollectionView::~NSCollectionView() = default;

void NSCollectionView::setCollectionViewLayout(const std::shared_ptr<NSCollectionViewLayout>& layout) {
    // The old layout must let go of this view, or its later invalidations would still land here.
    if (layout_) layout_->collectionView_.reset();
    layout_ = layout;
    if (layout_) {
        layout_->collectionView_ = std::static_pointer_cast<NSCollectionView>(sharedView());
        // Drops what the layout may have prepared for another view or width.
        layout_->invalidateLayout();
    }
    setNeedsLayout(true);
}

void NSCollectionView::setDataSource(const std::shared_ptr<NSCollectionViewDataSource>& dataSource) {
    dataSource_ = dataSource;
    reloadData();
}

int NSCollectionView::numberOfSections() {
    auto source = dataSource();
    if (!source) return 0;
    return source->numberOfSectionsInCollectionView(*this);
}

int NSCollectionView::numberOfItemsInSection(int section) {
    auto source = dataSource();
    // A section out of range gives 0 without troubling the source, which could otherwise be asked
    // about data it does not have.
    if (!source || section < 0 || section >= numberOfSections()) return 0;
    return source->numberOfItemsInSection(*this, section);
}

void NSCollectionView::reloadData() {
    // Recycling runs prepareForReuse, which subclasses may override and which may reach back into
    // this view, so the loop walks a copy.
    for (auto& [path, item] : std::map(items_)) recycle(item);
    items_.clear();
    for (auto& [key, element] : std::map(supplementaries_)) recycle(key.first, element);
    supplementaries_.clear();
    // After a reload the same index path may stand for other data, so the selection is not carried
    // over.
    selection_.clear();
    if (layout_) {
        NSCollectionViewLayoutInvalidationContext context;
        context.setInvalidateEverything(true);
        // Makes the layout forget its measured sizes, which belong to the old data.
        context.setInvalidateDataSourceCounts(true);
        layout_->invalidateLayoutWithContext(context);
    }
    // The view's own record of what was measured is cleared by the next tile.
    remeasureAll_ = true;
    setNeedsLayout(true);
}

void NSCollectionView::reloadItemsAtIndexPaths(const std::set<IndexPath>& indexPaths) {
    auto source = dataSource();
    for (const auto& path : indexPaths) {
        auto it = items_.find(path);
        // Items that are not on screen need no work: the source is asked for them when they scroll
        // into view.
        if (!source || it == items_.end()) continue;
        auto old = it->second;
        // The old item enters its queue before the source is asked, so makeItem can hand the same
        // one straight back.
        items_.erase(it);
        recycle(old);
        if (auto item = source->itemForRepresentedObjectAtIndexPath(*this, path)) {
            item->collectionView_ = std::static_pointer_cast<NSCollectionView>(sharedView());
            items_[path] = item;
            addSubview(item->view());
            // Lets tile measure the item again, as its new content may need another size.
            measured_.erase({std::string(), path});
        }
    }
    if (layout_) layout_->invalidateLayout();
    // The new item has no frame from the layout yet; tile gives it one.
    tile();
}

void NSCollectionView::registerClassForItem(ItemFactory factory, const NSUserInterfaceItemIdentifier& identifier) {
    // Registering again replaces the factory, but items already queued under the identifier are
    // still handed out first.
    itemFactories_[identifier.rawValue] = std::move(factory);
}

void NSCollectionView::registerClassForSupplementaryView(SupplementaryViewFactory factory, const std::string& kind,
                                                         const NSUserInterfaceItemIdentifier& identifier) {
    supplementaryFactories_[{kind, identifier.rawValue}] = std::move(factory);
}

std::shared_ptr<NSCollectionViewItem> NSCollectionView::makeItem(const NSUserInterfaceItemIdentifier& identifier,
                                                                 IndexPath) {
    auto queue = itemQueues_.find(identifier.rawValue);
    if (queue != itemQueues_.end() && !queue->second.empty()) {
        // Taken from the back, so the item recycled last is reused first.
        auto item = std::move(queue->second.back());
        queue->second.pop_back();
        return item;
    }
    auto factory = itemFactories_.find(identifier.rawValue);
    if (factory == itemFactories_.end() || !factory->second) unregistered("item class", identifier.rawValue);
    auto item = factory->second();
    // recycle reads the identifier to choose the queue, so it has to be set before the item is
    // used.
    item->identifier_ = identifier;
    item->collectionView_ = std::static_pointer_cast<NSCollectionView>(sharedView());
    // Counts elements created, not those reused.
    ++made_;
    return item;
}

std::shared_ptr<NSView> NSCollectionView::makeSupplementaryView(const std::string& kind,
                                                                const NSUserInterfaceItemIdentifier& identifier,
                                                                IndexPath indexPath) {
    auto key = std::make_pair(kind, identifier.rawValue);
    auto queue = supplementaryQueues_.find(key);
    std::shared_ptr<NSView> view;
    if (queue != supplementaryQueues_.end() && !queue->second.empty()) {
        view = std::move(queue->second.back());
        queue->second.pop_back();
    } else {
        auto factory = supplementaryFactories_.find(key);
        if (factory == supplementaryFactories_.end() || !factory->second) {
            unregistered("supplementary view class", identifier.rawValue);
        }
        // The frame is empty for now; tile sets it from the layout attributes.
        view = factory->second(Rect{});
        ++made_;
    }
    // Remembered until the view is placed, so it can go back to its queue.
    std::erase_if(pendingSupplementaryIdentifiers_, [](const auto& entry) { return entry.first.expired(); });
    pendingSupplementaryIdentifiers_.emplace_back(view, identifier.rawValue);
    (void)indexPath;
    return view;
}

std::set<IndexPath> NSCollectionView::indexPathsForVisibleItems() const {
    std::set<IndexPath> out;
    for (const auto& [path, item] : items_) out.insert(path);
    return out;
}

std::vector<std::shared_ptr<NSCollectionViewItem>> NSCollectionView::visibleItems() const {
    std::vector<std::shared_ptr<NSCollectionViewItem>> out;
    out.reserve(items_.size());
    for (const auto& [path, item] : items_) out.push_back(item);
    return out;
}

std::shared_ptr<NSCollectionViewItem> NSCollectionView::itemAtIndexPath(IndexPath indexPath) const {
    auto it = items_.find(indexPath);
    return it == items_.end() ? nullptr : it->second;
}

// Compares by identity and finds an item only while it is on screen.
std::optional<IndexPath> NSCollectionView::indexPathForItem(const NSCollectionViewItem& item) const {
    for (const auto& [path, visible] : items_) {
        if (visible.get() == &item) return path;
    }
    return std::nullopt;
}

std::shared_ptr<NSView> NSCollectionView::supplementaryViewForElementKind(const std::string& kind,
                                                                          IndexPath indexPath) const {
    auto it = supplementaries_.find({kind, indexPath});
    return it == supplementaries_.end() ? nullptr : it->second.view;
}

std::shared_ptr<NSCollectionViewLayoutAttributes> NSCollectionView::layoutAttributesForItemAtIndexPath(IndexPath indexPath) {
    if (!layout_) return nullptr;
    // The caller may ask before the first layout pass or after an invalidation, when the prepared
    // attributes are missing or stale.
    prepareLayoutIfNeeded();
    return layout_->layoutAttributesForItemAtIndexPath(indexPath);
}

std::shared_ptr<NSCollectionViewLayoutAttributes> NSCollectionView::layoutAttributesForSupplementaryElementOfKind(
    const std::string& kind, IndexPath indexPath) {
    if (!layout_) return nullptr;
    prepareLayoutIfNeeded();
    return layout_->layoutAttributesForSupplementaryViewOfKind(kind, indexPath);
}

void NSCollectionView::selectItemsAtIndexPaths(const std::set<IndexPath>& indexPaths, unsigned scrollPosition) {
    for (const auto& path : indexPaths) {
        // The selection is kept by index path and so covers items off screen too; tile applies it
        // when they appear.
        selection_.insert(path);
        if (auto item = itemAtIndexPath(path)) item->setSelected(true);
    }
    if (scrollPosition != NSCollectionViewScrollPosition::none && !indexPaths.empty()) {
        // The set is ordered, so the lowest index path decides where to scroll, and the others may
        // stay out of view.
        if (auto attributes = layoutAttributesForItemAtIndexPath(*indexPaths.begin())) {
            scrollRectToVisible(attributes->frame());
        }
    }
}

void NSCollectionView::deselectItemsAtIndexPaths(const std::set<IndexPath>& indexPaths) {
    for (const auto& path : indexPaths) {
        selection_.erase(path);
        if (auto item = itemAtIndexPath(path)) item->setSelected(false);
    }
}

Size NSCollectionView::contentSize() {
    if (!layout_) return {};
    prepareLayoutIfNeeded();
    return layout_->collectionViewContentSize();
}

void NSCollectionView::scrollPoint(Point point) {
    Size content = contentSize();
    Rect b = bounds();
    // Content 1000 high in a view 300 high allows offsets from 0 to 700, so a request for 900
    // stops at 700. The outer max keeps the upper limit from going below 0 when the content is
    // smaller than the view, which std::clamp requires.
    double maxX = std::max(0.0, content.width - b.width());
    double maxY = std::max(0.0, content.height - b.height());
    Point origin{std::clamp(point.x, 0.0, maxX), std::clamp(point.y, 0.0, maxY)};
    if (origin == b.origin) return;
    setBoundsOrigin(origin);
    setNeedsLayout(true);
}

// Moves no further than needed. With 0 to 100 in view, a rectangle from 150 to 180 gives the
// offset 80. The near edge is tested second so that it wins when the rectangle is larger than the
// view: 150 to 300 first gives 200, then 150.
bool NSCollectionView::scrollRectToVisible(Rect rect) {
    Rect b = bounds();
    Point origin = b.origin;
    if (rect.maxX() > b.maxX()) origin.x = rect.maxX() - b.width();
    if (rect.minX() < origin.x) origin.x = rect.minX();
    if (rect.maxY() > b.maxY()) origin.y = rect.maxY() - b.height();
    if (rect.minY() < origin.y) origin.y = rect.minY();
    if (origin == b.origin) return false;
    scrollPoint(origin);
    // scrollPoint may have clamped the target, so the answer comes from comparing the offset
    // before and after.
    return bounds().origin != b.origin;
}

std::any NSCollectionView::associatedObject(const void* key) const {
    for (const auto& [k, value] : associated_) {
        if (k == key) return value;
    }
    return {};
}

void NSCollectionView::setAssociatedObject(const void* key, std::any value) {
    auto it = std::find_if(associated_.begin(), associated_.end(), [key](const auto& slot) { return slot.first == key; });
    // An empty value removes the slot, so associatedObject then returns an empty any, as for an
    // unknown key.
    if (!value.has_value()) {
        if (it != associated_.end()) associated_.erase(it);
    } else if (it != associated_.end()) {
        it->second = std::move(value);
    } else {
        associated_.emplace_back(key, std::move(value));
    }
}

void NSCollectionView::layout() {
    NSView::layout();
    tile();
}

// Carries on-screen items over to the index paths they have after a data change, without asking
// the source for them again. The function returns the new path, or nothing for an item that is
// gone, which is then recycled.
void NSCollectionView::moveElements(const std::function<std::optional<IndexPath>(IndexPath)>& newIndexPath) {
    std::map<IndexPath, std::shared_ptr<NSCollectionViewItem>> moved;
    for (auto& [path, item] : items_) {
        // If two items claim the same new path, the first in the old order keeps it and the other
        // is recycled.
        if (auto to = newIndexPath(path); to && !moved.contains(*to)) {
            moved[*to] = item;
        } else {
            recycle(item);
        }
    }
    items_ = std::move(moved);
    // Headers and footers belong to sections; they are asked for again.
    for (auto& [key, element] : std::map(supplementaries_)) recycle(key.first, element);
    supplementaries_.clear();
    std::set<IndexPath> selection;
    for (const auto& path : selection_) {
        // Selected paths move along with their items, and those that are gone drop out.
        if (auto to = newIndexPath(path)) selection.insert(*to);
    }
    selection_ = std::move(selection);
    if (layout_) {
        NSCollectionViewLayoutInvalidationContext context;
        context.setInvalidateEverything(true);
        context.setInvalidateDataSourceCounts(true);
        layout_->invalidateLayoutWithContext(context);
    }
    // These records are keyed by the old paths and would keep moved elements from being measured
    // again.
    measured_.clear();
    tile();
}

void NSCollectionView::prepareLayoutIfNeeded() {
    if (!layout_) return;
    const double width = bounds().width();
    // Width is the one dimension compared, so scrolling or a change of height reuses the prepared
    // attributes.
    if (width != preparedWidth_ && layout_->isPrepared()) layout_->invalidateLayout();
    if (!layout_->isPrepared()) {
        preparedWidth_ = width;
        // Marked before the call: prepareLayout may ask this view for something like contentSize,
        // which would otherwise start preparing again without end.
        layout_->prepared_ = true;
        layout_->prepareLayout();
    }
}

// Brings the offset back in range after the content shrank or the view grew. In a view 300 high at
// offset 700, content cut from 1000 to 500 gives 200. It reads the size straight from the layout,
// so the layout must be prepared first.
void NSCollectionView::clampScrollOffset() {
    if (!layout_) return;
    Size content = layout_->collectionViewContentSize();
    Rect b = bounds();
    Point origin{std::clamp(b.origin.x, 0.0, std::max(0.0, content.width - b.width())),
                 std::clamp(b.origin.y, 0.0, std::max(0.0, content.height - b.height()))};
    if (origin != b.origin) setBoundsOrigin(origin);
}

void NSCollectionView::recycle(const std::shared_ptr<NSCollectionViewItem>& item) {
    // Asking for the view could load it just to remove it, so the loaded state is checked first.
    if (item->isViewLoaded()) item->view()->removeFromSuperview();
    // The next user of the item starts unselected; tile then sets the state from selection_.
    item->setSelected(false);
    item->prepareForReuse();
    // The caller has to take the item out of items_, or it would be on screen and up for reuse at
    // once.
    itemQueues_[item->identifier_.rawValue].push_back(item);
}

void NSCollectionView::recycle(const std::string& kind, Supplementary element) {
    element.view->removeFromSuperview();
    if (auto reusable = dynamic_cast<NSCollectionViewElement*>(element.view.get())) reusable->prepareForReuse();
    supplementaryQueues_[{kind, element.identifier}].push_back(std::move(element.view));
}

void NSCollectionView::tile() {
    // Source calls, frame changes and measuring can lead back here. A nested call returns at once
    // and leaves the work to the outer one, whose maps are half built at that moment.
    if (tiling_) return;
    tiling_ = true;
    // Lowers the flag on every way out, the early return and exceptions included; a flag left up
    // would stop tiling for good.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{tiling_};

    auto source = dataSource();
    if (!layout_ || !source) {
        // With no layout or no source nothing can be placed, so what is on screen goes to the
        // queues for later.
        for (auto& [path, item] : items_) recycle(item);
        items_.clear();
        for (auto& [key, element] : supplementaries_) recycle(key.first, element);
        supplementaries_.clear();
        return;
    }
    auto self = std::static_pointer_cast<NSCollectionView>(sharedView());
    // Each round places the visible elements, then lets them measure; a
    // round whose measurements change the layout is followed by another.
    for (int round = 0; round < 4; ++round) {
        // The order matters: clamping needs the prepared content size, and the visible rectangle
        // below must be read at the corrected offset.
        prepareLayoutIfNeeded();
        clampScrollOffset();
        if (remeasureAll_) {
            measured_.clear();
            remeasureAll_ = false;
        }
        const auto attributes = layout_->layoutAttributesForElementsInRect(visibleRect());
        // Elements that left go to their queues first, so the ones that
        // arrive can reuse them.
        std::set<IndexPath> wantedItems;
        std::set<SupplementaryKey> wantedSupplementaries;
        for (const auto& a : attributes) {
            if (a->representedElementCategory() == NSCollectionElementCategory::item) {
                wantedItems.insert(a->indexPath());
            } else {
                wantedSupplementaries.insert({a->representedElementKind(), a->indexPath()});
            }
        }
        // The predicate does the recycling as well, so an element is queued just before its entry
        // is dropped.
        std::erase_if(items_, [&](const auto& entry) {
            if (wantedItems.contains(entry.first)) return false;
            recycle(entry.second);
            return true;
        });
        std::erase_if(supplementaries_, [&](const auto& entry) {
            if (wantedSupplementaries.contains(entry.first)) return false;
            recycle(entry.first.first, entry.second);
            return true;
        });
        // New maps fill while the old ones drain, so whatever is left in the old ones at the end
        // was not placed.
        std::map<IndexPath, std::shared_ptr<NSCollectionViewItem>> items;
        std::map<SupplementaryKey, Supplementary> supplementaries;
        for (const auto& a : attributes) {
            if (a->representedElementCategory() == NSCollectionElementCategory::item) {
                auto it = items_.find(a->indexPath());
                std::shared_ptr<NSCollectionViewItem> item;
                if (it != items_.end()) {
                    item = it->second;
                    items_.erase(it);
                } else {
                    item = source->itemForRepresentedObjectAtIndexPath(*this, a->indexPath());
                    // The source may have nothing for this path; the element is skipped and asked
                    // for again next time.
                    if (!item) continue;
                    item->collectionView_ = self;
                    // Needed just for arriving items, since select and deselect update those on
                    // screen directly.
                    item->setSelected(selection_.contains(a->indexPath()));
                }
                auto view = item->view();
                // An item that stayed is already a subview and is not added a second time.
                if (view->superview().get() != this) addSubview(view);
                view->setFrame(a->frame());
                view->setHidden(a->isHidden());
                view->setAlphaValue(a->alpha());
                item->applyLayoutAttributes(*a);
                items[a->indexPath()] = std::move(item);
            } else {
                SupplementaryKey key{a->representedElementKind(), a->indexPath()};
                auto it = supplementaries_.find(key);
                Supplementary element;
                if (it != supplementaries_.end()) {
                    element = std::move(it->second);
                    supplementaries_.erase(it);
                } else {
                    element.view = source->viewForSupplementaryElementOfKind(*this, key.first, key.second);
                    if (!element.view) continue;
                    // Finds the identifier that makeSupplementaryView noted for this view, since
                    // recycle needs it to pick the queue. A view the source made by other means
                    // has no such note.
                    auto pending = std::find_if(
                        pendingSupplementaryIdentifiers_.begin(), pendingSupplementaryIdentifiers_.end(),
                        [&](const auto& entry) { return entry.first.lock() == element.view; });
                    if (pending != pendingSupplementaryIdentifiers_.end()) {
                        element.identifier = pending->second;
                        pendingSupplementaryIdentifiers_.erase(pending);
                    }
                }
                if (element.view->superview().get() != this) addSubview(element.view);
                element.view->setFrame(a->frame());
                if (auto e = dynamic_cast<NSCollectionViewElement*>(element.view.get())) e->applyLayoutAttributes(*a);
                supplementaries[key] = std::move(element);
            }
        }
        // Usually empty by now, as the wanted entries were moved across. Calls made by the source
        // in the meantime may have added some, and these go back to their queues.
        for (auto& [path, item] : items_) recycle(item);
        for (auto& [key, element] : supplementaries_) recycle(key.first, element);
        items_ = std::move(items);
        supplementaries_ = std::move(supplementaries);
        pendingSupplementaryIdentifiers_.clear();

        // Sizes are settled by the layout alone here, so one round is enough.
        if (!layout_->usesSelfSizing()) break;
        bool changed = false;
        auto measure = [&](NSCollectionViewElement& element, const std::shared_ptr<NSCollectionViewLayoutAttributes>& a) {
            // Measures an element once until its record is cleared, so one that keeps changing its
            // mind cannot drive round after round. This set holds keys only; the sizes are kept by
            // the layout in its own measured_.
            if (!measured_.insert({a->representedElementKind(), a->indexPath()}).second) return;
            auto preferred = element.preferredLayoutAttributesFittingAttributes(a);
            if (preferred && layout_->shouldInvalidateLayoutForPreferredLayoutAttributes(*preferred, *a)) {
                // The layout stores the new size and is no longer prepared, so the next round
                // starts by preparing it again.
                layout_->invalidateLayoutWithContext(*layout_->invalidationContextForPreferredLayoutAttributes(*preferred, *a));
                changed = true;
            }
        };
        for (const auto& a : attributes) {
            if (a->representedElementCategory() == NSCollectionElementCategory::item) {
                // Looked up again because the source may have supplied no item for these
                // attributes.
                if (auto it = items_.find(a->indexPath()); it != items_.end()) measure(*it->second, a);
            } else if (auto it = supplementaries_.find({a->representedElementKind(), a->indexPath()});
                       it != supplementaries_.end()) {
                if (auto e = dynamic_cast<NSCollectionViewElement*>(it->second.view.get())) measure(*e, a);
            }
        }
        // If the last round still changed something, the layout stays unprepared and the layout
        // request stands, so the next pass carries on from there.
        if (!changed) break;
    }
    // What measuring invalidated is already in place.
    if (layout_->isPrepared()) setNeedsLayout(false);
}

}  // namespace nvk
