/*
 * Registers, dequeues, reconfigures and scrolls collection view items. Two values attached to each
 * collection view carry the state: the set of registration identifiers already used there, and a
 * flag that is on while items are being reconfigured. A dequeue registers its class on first use,
 * then either hands back the visible item, when the flag is on, or asks the view to make one.
 * reconfigureItems relies on this: it sets the flag and calls the data source, whose dequeues then
 * reach the items on screen.
 */
#include "nvk/CollectionViewRegistrations.h"

#include "nvk/DeallocationObservable.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSCollectionViewCompositionalLayout.h"

namespace nvk {

// The static local is created once, so every call gives the same pointer. A new key for each call
// would never find the value stored earlier.
const void* CollectionViewCellRegistrationsAssociatedObjectKey::key() {
    static const void* const k = makeAssociatedKey();
    return k;
}

const void* CollectionViewIsReconfiguringItemsAssociatedObjectKey::key() {
    static const void* const k = makeAssociatedKey();
    return k;
}

// Returns a copy and stores an empty set on first use. Changing the copy has no effect on the view
// until it is passed to setRegisteredRegistrationIdentifiers.
std::set<UUID> registeredRegistrationIdentifiers(NSCollectionView& collectionView) {
    const void* key = CollectionViewCellRegistrationsAssociatedObjectKey::key();
    std::any stored = collectionView.associatedObject(key);
    if (auto* identifiers = std::any_cast<std::set<UUID>>(&stored)) return *identifiers;
    collectionView.setAssociatedObject(key, std::set<UUID>{});
    return {};
}

void setRegisteredRegistrationIdentifiers(NSCollectionView& collectionView, std::set<UUID> identifiers) {
    collectionView.setAssociatedObject(CollectionViewCellRegistrationsAssociatedObjectKey::key(), std::move(identifiers));
}

// A view that has never been reconfigured has no flag yet; it is stored as false here.
bool isReconfiguringItems(NSCollectionView& collectionView) {
    const void* key = CollectionViewIsReconfiguringItemsAssociatedObjectKey::key();
    std::any stored = collectionView.associatedObject(key);
    if (auto* flag = std::any_cast<bool>(&stored)) return *flag;
    collectionView.setAssociatedObject(key, false);
    return false;
}

void setIsReconfiguringItems(NSCollectionView& collectionView, bool reconfiguring) {
    collectionView.setAssociatedObject(CollectionViewIsReconfiguringItemsAssociatedObjectKey::key(), reconfiguring);
}

namespace registration_detail {

// Joins the type names and the identifier with hyphens: type names Cell and Model give
// "Cell-Model-" followed by the UUID. The UUID keeps two registrations of the same types apart.
NSUserInterfaceItemIdentifier itemIdentifier(const std::vector<std::string>& typeNames, const UUID& identifier) {
    std::string out;
    for (const auto& name : typeNames) out += name + "-";
    return {out + identifier.uuidString()};
}

namespace {
// Registers under the registration's identifier once per collection view.
bool registerOnce(NSCollectionView& collectionView, const UUID& identifier) {
    auto identifiers = registeredRegistrationIdentifiers(collectionView);
    // A failed insert means the identifier is already there, so nothing is written back and the
    // caller skips registration.
    if (!identifiers.insert(identifier).second) return false;
    setRegisteredRegistrationIdentifiers(collectionView, std::move(identifiers));
    return true;
}
}  // namespace

// Registration comes first because makeItem looks the class up by itemIdentifier. The identifier
// and itemIdentifier must stay paired: a known identifier with a new itemIdentifier would not be
// registered again.
std::shared_ptr<NSCollectionViewItem> dequeueItem(NSCollectionView& collectionView, const UUID& identifier,
                                                  const NSUserInterfaceItemIdentifier& itemIdentifier,
                                                  NSCollectionView::ItemFactory factory,
                                                  bool (*isOfClass)(const NSCollectionViewItem&), IndexPath indexPath) {
    if (registerOnce(collectionView, identifier)) collectionView.registerClassForItem(std::move(factory), itemIdentifier);
    if (isReconfiguringItems(collectionView)) {
        // An item of another class can't be configured by this registration, so it falls through
        // to a new one, as does a path with no item.
        if (auto existing = collectionView.itemAtIndexPath(indexPath); existing && isOfClass(*existing)) return existing;
    }
    return collectionView.makeItem(itemIdentifier, indexPath);
}

std::shared_ptr<NSView> dequeueSupplementary(NSCollectionView& collectionView, const UUID& identifier,
                                             const NSUserInterfaceItemIdentifier& itemIdentifier, const std::string& kind,
                                             NSCollectionView::SupplementaryViewFactory factory,
                                             bool (*isOfClass)(const NSView&), IndexPath indexPath) {
    // The set is shared with items and takes no account of kind, so an identifier must belong to
    // one item class or one supplementary kind. Reused for a second kind, it would skip that
    // kind's registration.
    if (registerOnce(collectionView, identifier)) {
        collectionView.registerClassForSupplementaryView(std::move(factory), kind, itemIdentifier);
    }
    if (isReconfiguringItems(collectionView)) {
        if (auto existing = collectionView.supplementaryViewForElementKind(kind, indexPath); existing && isOfClass(*existing)) {
            return existing;
        }
    }
    return collectionView.makeSupplementaryView(kind, itemIdentifier, indexPath);
}

}  // namespace registration_detail

// Configures visible items again in place, then lets the layout react to their new sizes. Paths
// that are not visible are dropped; a path listed twice is configured twice. Without a data source
// nothing happens.
void reconfigureItems(NSCollectionView& collectionView, const std::vector<IndexPath>& indexPaths) {
    if (indexPaths.empty()) return;
    auto source = collectionView.dataSource();
    if (!source) return;
    // Cleared however the steps end: a data source or layout that throws
    // must not leave every later dequeue taking visible items again.
    struct ReconfiguringScope {
        NSCollectionView& view;
        bool before;
        // Puts back the earlier value instead of plain false, so a nested call leaves the outer
        // one still reconfiguring.
        ~ReconfiguringScope() { setIsReconfiguringItems(view, before); }
    } scope{collectionView, isReconfiguringItems(collectionView)};
    setIsReconfiguringItems(collectionView, true);
    // Taken before any item is configured, so the choice of paths doesn't shift while the data
    // source works.
    const auto visible = collectionView.indexPathsForVisibleItems();
    std::vector<IndexPath> kept;
    for (const auto& path : indexPaths) {
        if (visible.contains(path)) kept.push_back(path);
    }
    // A data source that dequeues through a registration gets the visible
    // item back and configures it again; the answer itself is not needed.
    for (const auto& path : kept) (void)source->itemForRepresentedObjectAtIndexPath(collectionView, path);

    auto layout = collectionView.collectionViewLayout();
    if (dynamic_cast<NSCollectionViewCompositionalLayout*>(layout.get())) {
        // An empty reload makes the layout measure the visible items again;
        // a large shrink brings items into view that were only estimated.
        const double before = collectionView.contentSize().height;
        collectionView.reloadItemsAtIndexPaths({});
        const double after = collectionView.contentSize().height;
        // A drop from 1000 to 850 reloads once more; a drop from 1000 to 950, or any growth, does
        // not.
        if (after < before - 100) collectionView.reloadItemsAtIndexPaths({});
    } else if (layout) {
        // Other layouts are asked item by item. Only a changed height invalidates the layout; a
        // new width alone is ignored.
        for (const auto& path : kept) {
            auto item = collectionView.itemAtIndexPath(path);
            auto attributes = collectionView.layoutAttributesForItemAtIndexPath(path);
            if (!item || !attributes) continue;
            auto preferred = item->preferredLayoutAttributesFittingAttributes(attributes);
            if (preferred && preferred->size().height != attributes->size().height) {
                layout->invalidateLayoutWithContext(*layout->invalidationContextForPreferredLayoutAttributes(*preferred, *attributes));
            }
        }
    }
}

namespace {
// The stand-in collection view scrolls itself and has no enclosing scroll
// view whose insets would move the top.
double enclosingTopContentInset(const NSCollectionView&) { return 0; }

// Does nothing when the layout has no attributes for the path. The position is compared as a whole
// value, so a combination of flags takes the last branch, which only makes the frame visible.
void scrollImmediately(NSCollectionView& collectionView, IndexPath indexPath, unsigned position) {
    auto attributes = collectionView.layoutAttributesForItemAtIndexPath(indexPath);
    if (!attributes) return;
    const Rect frame = attributes->frame();
    if (position == NSCollectionViewScrollPosition::top) {
        collectionView.scrollPoint({frame.maxX(), frame.minY() - enclosingTopContentInset(collectionView)});
    } else if (position == NSCollectionViewScrollPosition::bottom) {
        collectionView.scrollPoint({frame.maxX(), frame.maxY()});
    } else {
        collectionView.scrollRectToVisible(frame);
    }
    collectionView.reflectScrolledClipView();
}
}  // namespace

void scrollToItem(NSCollectionView& collectionView, IndexPath indexPath, unsigned scrollPosition, bool animated,
                  double duration, std::optional<NSAnimationTimingFunction> timingFunction,
                  std::function<void()> completion) {
    if (animated) {
        // The block captures the parameters by reference, so it has to run before this call
        // returns. The completion is moved in because it is needed later.
        NSAnimationContext::runAnimationGroup(
            [&](NSAnimationContext& context) {
                context.setDuration(duration);
                context.setAllowsImplicitAnimation(true);
                if (timingFunction) context.setTimingFunction(*timingFunction);
                // The animator proxy applies at once here (see NSAnimationContext).
                scrollImmediately(collectionView, indexPath, scrollPosition);
            },
            std::move(completion));
        return;
    }
    scrollImmediately(collectionView, indexPath, scrollPosition);
    // Queued instead of called here, so the caller gets control back before its completion runs,
    // even though the scroll is already done.
    if (completion) MainExecutor::shared().enqueue(std::move(completion));
}

void deselectItem(NSCollectionView& collectionView, IndexPath indexPath) {
    collectionView.deselectItemsAtIndexPaths({indexPath});
}

std::shared_ptr<NSView> cellForItem(const NSCollectionView& collectionView, IndexPath indexPath) {
    auto item = collectionView.itemAtIndexPath(indexPath);
    return item ? item->view() : nullptr;
}

std::shared_ptr<NSCollectionView> makeCollectionView(Rect frame, const std::shared_ptr<NSCollectionViewLayout>& layout) {
    auto view = NSCollectionView::make(frame);
    view->setCollectionViewLayout(layout);
    return view;
}

std::shared_ptr<NSCollectionViewLayoutAttributes> layoutAttributesForCell(IndexPath indexPath) {
    return NSCollectionViewLayoutAttributes::forItem(indexPath);
}

}  // namespace nvk
