/*
 * Snapshots are edited as values and handed to the data source, which swaps in the whole new one
 * and then has the view remap its elements. The remapping goes by identity: an old path gives an
 * identifier in the old snapshot, and that identifier gives a path in the new one. Path to
 * identifier is plain vector indexing, while identifier to path goes through a hash index that is
 * built on demand and shared between copies of a snapshot. The view's questions about counts,
 * items and supplementary views are answered from the stored snapshot and the two provider
 * callbacks.
 */
#pragma once
// Diffable data: a snapshot lists section identifiers and, per section, item
// identifiers (each item identifier once in the whole snapshot); the data
// source answers the collection view from its current snapshot and makes
// items through its item provider. Applying a snapshot keeps the elements
// whose identifiers stay (moved to their new paths, not made or configured
// again) and makes only the newly visible ones. Identifiers need equality
// and std::hash. Main thread only.

#include "nvk/NSAnimationContext.h"
#include "nvk/NSCollectionView.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nvk {

// Copying a snapshot copies both vectors but shares the hash index, so a mutator must either
// detach from the shared map or drop its own pointer to it, never edit it in place for the other
// copies.
template <class SectionID, class ItemID>
class NSDiffableDataSourceSnapshot {
public:
    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    // Counts index entries, so the first call after a deletion pays for rebuilding the index.
    int numberOfItems() const { return static_cast<int>(index().size()); }
    const std::vector<SectionID>& sectionIdentifiers() const { return sections_; }
    std::vector<ItemID> itemIdentifiers() const {
        std::vector<ItemID> out;
        for (const auto& items : items_) out.insert(out.end(), items.begin(), items.end());
        return out;
    }
    // Empty for an unknown section.
    std::vector<ItemID> itemIdentifiersInSection(const SectionID& section) const {
        auto s = sectionIndex(section);
        return s ? items_[*s] : std::vector<ItemID>{};
    }
    int numberOfItemsInSection(int section) const {
        return section >= 0 && section < numberOfSections() ? static_cast<int>(items_[section].size()) : 0;
    }

    void appendSections(const std::vector<SectionID>& sections) {
        for (const auto& s : sections) {
            // Skipping known identifiers also covers repeats within the argument, since each
            // accepted section is searched by the next pass.
            if (sectionIndex(s)) continue;
            sections_.push_back(s);
            items_.emplace_back();
        }
    }
    // Into the given section, else the last one (which must exist).
    void appendItems(const std::vector<ItemID>& items, const std::optional<SectionID>& section = std::nullopt) {
        // A section that is given but unknown does not fall back to the last one: nothing is
        // appended, just as when there are no sections at all.
        auto s = section ? sectionIndex(*section) : (sections_.empty() ? std::nullopt : std::optional<int>(numberOfSections() - 1));
        if (!s) return;
        // Forces the index into existence, because the lines below dereference index_ directly.
        index();
        // Copy on write: another snapshot may hold the same map, and inserting into it would give
        // that one paths to items it does not contain.
        if (index_.use_count() > 1) index_ = std::make_shared<std::unordered_map<ItemID, IndexPath>>(*index_);
        for (const auto& item : items) {
            // The path is taken before the push, so an item joining section 1 with three items
            // gets {1, 3}. A failed emplace means the identifier already exists somewhere in the
            // snapshot; it keeps its old place.
            if (!index_->emplace(item, IndexPath{*s, static_cast<int>(items_[*s].size())}).second) continue;
            items_[*s].push_back(item);
        }
    }
    void deleteItems(const std::vector<ItemID>& items) {
        for (const auto& item : items) {
            for (auto& list : items_) std::erase(list, item);
        }
        // Removal shifts later items: deleting a from {a, b} moves b from {0, 1} to {0, 0}.
        // Resetting drops only this snapshot's reference, so copies keep their map.
        index_.reset();
    }
    void deleteSections(const std::vector<SectionID>& sections) {
        for (const auto& section : sections) {
            // Looked up afresh for each identifier because every erase shifts the rest: deleting A
            // and B from A, B, C finds B at 0 once A is gone.
            if (auto s = sectionIndex(section)) {
                sections_.erase(sections_.begin() + *s);
                items_.erase(items_.begin() + *s);
            }
        }
        index_.reset();
    }
    void deleteAllItems() {
        sections_.clear();
        items_.clear();
        index_.reset();
    }

    std::optional<IndexPath> indexPathForItemIdentifier(const ItemID& item) const {
        const auto& map = index();
        auto it = map.find(item);
        if (it == map.end()) return std::nullopt;
        return it->second;
    }
    // The pointer refers into this snapshot's own storage, so it must not be kept across a change
    // to the snapshot.
    const ItemID* itemIdentifierAt(IndexPath path) const {
        if (path.section < 0 || path.section >= numberOfSections()) return nullptr;
        const auto& items = items_[path.section];
        if (path.item < 0 || path.item >= static_cast<int>(items.size())) return nullptr;
        return &items[path.item];
    }

private:
    std::optional<int> sectionIndex(const SectionID& section) const {
        auto it = std::find(sections_.begin(), sections_.end(), section);
        if (it == sections_.end()) return std::nullopt;
        return static_cast<int>(it - sections_.begin());
    }
    // Builds the map on first use after a reset, in time linear in the items; later lookups reuse
    // it.
    const std::unordered_map<ItemID, IndexPath>& index() const {
        if (!index_) {
            index_ = std::make_shared<std::unordered_map<ItemID, IndexPath>>();
            for (int s = 0; s < numberOfSections(); ++s) {
                for (int i = 0; i < static_cast<int>(items_[s].size()); ++i) index_->emplace(items_[s][i], IndexPath{s, i});
            }
        }
        return *index_;
    }

    std::vector<SectionID> sections_;
    // Parallel to sections_: entry n holds the items of section n, so both vectors must grow and
    // shrink together.
    std::vector<std::vector<ItemID>> items_;
    // Null means not built or out of date. Mutable so that const lookups can fill it in.
    mutable std::shared_ptr<std::unordered_map<ItemID, IndexPath>> index_;
};

template <class SectionID, class ItemID>
class NSCollectionViewDiffableDataSource : public NSCollectionViewDataSource {
public:
    using Snapshot = NSDiffableDataSourceSnapshot<SectionID, ItemID>;
    using ItemProvider = std::function<std::shared_ptr<NSCollectionViewItem>(NSCollectionView&, IndexPath, const ItemID&)>;
    using SupplementaryViewProvider =
        std::function<std::shared_ptr<NSView>(NSCollectionView&, const std::string& kind, IndexPath)>;

    // Made as the collection view's data source; the caller keeps it.
    static std::shared_ptr<NSCollectionViewDiffableDataSource> make(const std::shared_ptr<NSCollectionView>& collectionView,
                                                                    ItemProvider provider) {
        // The view is dereferenced on the next line, so collectionView must not be null.
        auto source = std::make_shared<NSCollectionViewDiffableDataSource>(collectionView, std::move(provider));
        collectionView->setDataSource(source);
        return source;
    }
    NSCollectionViewDiffableDataSource(const std::shared_ptr<NSCollectionView>& collectionView, ItemProvider provider)
        : collectionView_(collectionView), provider_(std::move(provider)) {}

    SupplementaryViewProvider supplementaryViewProvider;

    const Snapshot& snapshot() const { return snapshot_; }
    // Animated changes apply at once; the completion runs on a later turn
    // of the main executor when animated, before returning otherwise.
    void applySnapshot(Snapshot snapshot, bool animatingDifferences, std::function<void()> completion = nullptr) {
        auto apply = [this, &snapshot] {
            // The new snapshot is stored before the view is told, so whatever the view asks during
            // the move is answered from the new data. This moves out of the parameter, so apply
            // can run only once per call.
            Snapshot old = std::exchange(snapshot_, std::move(snapshot));
            auto view = collectionView_.lock();
            // With the view gone the new snapshot still stays in place; there are just no elements
            // to move.
            if (!view) return;
            // If b was at {0, 1} and a before it was removed, {0, 1} maps to {0, 0}, while a's old
            // path maps to none. An old path out of range also gives none.
            view->moveElements([&](IndexPath path) -> std::optional<IndexPath> {
                const ItemID* id = old.itemIdentifierAt(path);
                return id ? snapshot_.indexPathForItemIdentifier(*id) : std::nullopt;
            });
        };
        if (animatingDifferences) {
            NSAnimationContext::runAnimationGroup([&](NSAnimationContext&) { apply(); }, std::move(completion));
        } else {
            apply();
            if (completion) completion();
        }
    }
    std::optional<ItemID> itemIdentifierForIndexPath(IndexPath path) const {
        const ItemID* id = snapshot_.itemIdentifierAt(path);
        return id ? std::optional<ItemID>(*id) : std::nullopt;
    }
    std::optional<IndexPath> indexPathForItemIdentifier(const ItemID& item) const {
        return snapshot_.indexPathForItemIdentifier(item);
    }

    int numberOfSectionsInCollectionView(NSCollectionView&) override { return snapshot_.numberOfSections(); }
    int numberOfItemsInSection(NSCollectionView&, int section) override { return snapshot_.numberOfItemsInSection(section); }
    std::shared_ptr<NSCollectionViewItem> itemForRepresentedObjectAtIndexPath(NSCollectionView& view, IndexPath path) override {
        const ItemID* id = snapshot_.itemIdentifierAt(path);
        return id && provider_ ? provider_(view, path, *id) : nullptr;
    }
    std::shared_ptr<NSView> viewForSupplementaryElementOfKind(NSCollectionView& view, const std::string& kind,
                                                              IndexPath path) override {
        return supplementaryViewProvider ? supplementaryViewProvider(view, kind, path) : nullptr;
    }

private:
    // Weak, so the data source does not keep its view alive.
    std::weak_ptr<NSCollectionView> collectionView_;
    ItemProvider provider_;
    Snapshot snapshot_;
};

}  // namespace nvk
