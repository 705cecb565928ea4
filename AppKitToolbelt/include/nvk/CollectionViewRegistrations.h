#pragma once
// Typed registrations for collection-view items and supplementary views,
// dequeuing that registers a class on first use and runs the
// registration's handler, and in-place reconfiguration: the visible items
// are configured again on the same item objects and the layout then
// re-measures them. With a scroll-to-item that animates on request and
// small conveniences around items and diffable data sources.
//
// Per collection view this keeps which registrations it has seen and
// whether a reconfiguration runs, attached to the view under their own
// keys. Main thread only.

#include "nvk/CollectionHelpers.h"
#include "nvk/NSAnimationContext.h"
#include "nvk/NSCollectionView.h"
#include "nvk/NSCollectionViewDiffableDataSource.h"
#include "nvk/UUID.h"
#include "nvk/UnqualifiedTypeName.h"

#include <functional>
#include <memory>
#include <optional>
#include <ranges>
#include <set>
#include <vector>

namespace nvk {

struct CollectionViewCellRegistrationsAssociatedObjectKey {
    static const void* key();
};
struct CollectionViewIsReconfiguringItemsAssociatedObjectKey {
    static const void* key();
};

// Read as empty (false) when nothing is attached, which is then attached.
std::set<UUID> registeredRegistrationIdentifiers(NSCollectionView& collectionView);
void setRegisteredRegistrationIdentifiers(NSCollectionView& collectionView, std::set<UUID> identifiers);
bool isReconfiguringItems(NSCollectionView& collectionView);
void setIsReconfiguringItems(NSCollectionView& collectionView, bool reconfiguring);

namespace registration_detail {
// "<name>-<name>-...-<UUID>"
NSUserInterfaceItemIdentifier itemIdentifier(const std::vector<std::string>& typeNames, const UUID& identifier);
std::shared_ptr<NSCollectionViewItem> dequeueItem(NSCollectionView& collectionView, const UUID& identifier,
                                                  const NSUserInterfaceItemIdentifier& itemIdentifier,
                                                  NSCollectionView::ItemFactory factory,
                                                  bool (*isOfClass)(const NSCollectionViewItem&), IndexPath indexPath);
std::shared_ptr<NSView> dequeueSupplementary(NSCollectionView& collectionView, const UUID& identifier,
                                             const NSUserInterfaceItemIdentifier& itemIdentifier, const std::string& kind,
                                             NSCollectionView::SupplementaryViewFactory factory,
                                             bool (*isOfClass)(const NSView&), IndexPath indexPath);
}  // namespace registration_detail

template <class Item, class Value>
struct NSCollectionViewCellRegistration {
    using Handler = std::function<void(const std::shared_ptr<Item>& item, IndexPath indexPath, const Value& value)>;

    Handler handler;
    UUID identifier;
    NSUserInterfaceItemIdentifier itemIdentifier;

    explicit NSCollectionViewCellRegistration(Handler h)
        : handler(std::move(h)),
          itemIdentifier(registration_detail::itemIdentifier({unqualifiedTypeName<Item>(), unqualifiedTypeName<Value>()},
                                                             identifier)) {}
};

template <class View>
struct NSCollectionViewSupplementaryRegistration {
    using Handler = std::function<void(const std::shared_ptr<View>& view, const std::string& elementKind, IndexPath indexPath)>;

    std::string elementKind;
    Handler handler;
    UUID identifier;
    NSUserInterfaceItemIdentifier itemIdentifier;

    NSCollectionViewSupplementaryRegistration(std::string kind, Handler h)
        : elementKind(std::move(kind)),
          handler(std::move(h)),
          itemIdentifier(registration_detail::itemIdentifier({unqualifiedTypeName<View>()}, identifier)) {}
};

// Registers the class at the first dequeue on this collection view; while
// reconfiguring, the visible item of the class at the path is taken again.
// The handler runs only when a value is given.
template <class Item, class Value>
std::shared_ptr<Item> dequeueConfiguredReusableItem(NSCollectionView& collectionView,
                                                    const NSCollectionViewCellRegistration<Item, Value>& registration,
                                                    IndexPath indexPath, const std::optional<Value>& value = std::nullopt) {
    auto item = std::static_pointer_cast<Item>(registration_detail::dequeueItem(
        collectionView, registration.identifier, registration.itemIdentifier,
        [] { return std::static_pointer_cast<NSCollectionViewItem>(std::make_shared<Item>()); },
        [](const NSCollectionViewItem& i) { return dynamic_cast<const Item*>(&i) != nullptr; }, indexPath));
    if (value && registration.handler) registration.handler(item, indexPath, *value);
    return item;
}

// The same for supplementary views; the handler always runs.
template <class View>
std::shared_ptr<View> dequeueConfiguredReusableSupplementary(NSCollectionView& collectionView,
                                                             const NSCollectionViewSupplementaryRegistration<View>& registration,
                                                             IndexPath indexPath) {
    auto view = std::static_pointer_cast<View>(registration_detail::dequeueSupplementary(
        collectionView, registration.identifier, registration.itemIdentifier, registration.elementKind,
        [](Rect frame) { return std::static_pointer_cast<NSView>(std::make_shared<View>(frame)); },
        [](const NSView& v) { return dynamic_cast<const View*>(&v) != nullptr; }, indexPath));
    if (registration.handler) registration.handler(view, registration.elementKind, indexPath);
    return view;
}

// Configures the visible items among indexPaths again, on the same item
// objects, through the data source, then makes the layout re-measure them.
void reconfigureItems(NSCollectionView& collectionView, const std::vector<IndexPath>& indexPaths);

template <class SectionID, class ItemID, std::ranges::input_range Identifiers>
void reconfigureItems(NSCollectionView& collectionView, const Identifiers& identifiers,
                      const NSCollectionViewDiffableDataSource<SectionID, ItemID>& dataSource) {
    if (std::ranges::empty(identifiers)) return;
    std::vector<IndexPath> paths;
    for (const auto& identifier : identifiers) {
        if (auto path = dataSource.indexPathForItemIdentifier(identifier)) paths.push_back(*path);
    }
    reconfigureItems(collectionView, paths);
}

// Reconfiguration first, then (when apply is true) the snapshot, applied
// without animation or completion.
template <class SectionID, class ItemID, std::ranges::input_range Identifiers>
void reconfigureItemsAndApply(NSCollectionView& collectionView, const Identifiers& identifiers,
                              NSCollectionViewDiffableDataSource<SectionID, ItemID>& dataSource,
                              NSDiffableDataSourceSnapshot<SectionID, ItemID> snapshot, bool apply) {
    if (!std::ranges::empty(identifiers)) reconfigureItems(collectionView, identifiers, dataSource);
    if (apply) dataSource.applySnapshot(std::move(snapshot), false, nullptr);
}

// None for an index outside the current snapshot's sections.
template <class SectionID, class ItemID>
std::optional<SectionID> sectionIdentifier(const NSCollectionViewDiffableDataSource<SectionID, ItemID>& dataSource,
                                           std::ptrdiff_t section) {
    return safe(dataSource.snapshot().sectionIdentifiers(), section);
}

// Top (exactly): the item frame's maximum x and its minimum y less the
// enclosing scroll view's top inset become the visible origin; bottom
// (exactly): its maximum x and maximum y; anything else scrolls the frame
// to visible. The completion runs on the main thread, after this returns.
void scrollToItem(NSCollectionView& collectionView, IndexPath indexPath, unsigned scrollPosition, bool animated,
                  double duration = 0.25, std::optional<NSAnimationTimingFunction> timingFunction = std::nullopt,
                  std::function<void()> completion = nullptr);

void deselectItem(NSCollectionView& collectionView, IndexPath indexPath);
// The view of the item at the path; none without an item there.
std::shared_ptr<NSView> cellForItem(const NSCollectionView& collectionView, IndexPath indexPath);
std::shared_ptr<NSCollectionView> makeCollectionView(Rect frame, const std::shared_ptr<NSCollectionViewLayout>& layout);
std::shared_ptr<NSCollectionViewLayoutAttributes> layoutAttributesForCell(IndexPath indexPath);

}  // namespace nvk
