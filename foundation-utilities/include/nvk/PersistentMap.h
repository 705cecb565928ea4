#pragma once
// PersistentMap<Key, Value>: an ordered map whose copies share their nodes
// (a balanced tree of reference-counted nodes). Copying is one reference
// count; a change through one copy copies only the nodes on its key's path
// (O(log n) nodes, each holding one Value copy) and is never visible
// through another copy. Meant for state that is snapshotted often and
// changed a little at a time, where a std::map copy per snapshot would cost
// time in the whole map.
//
// A value type: copies may go to other threads freely; one copy is not
// safe to change from two threads at once. A node is changed in place only
// while no other copy refers to it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace nvk {

template <class Key, class Value, class Compare = std::less<Key>>
class PersistentMap {
    struct Node;
    using NodePtr = std::shared_ptr<Node>;

public:
    using key_type = Key;
    using mapped_type = Value;
    using value_type = std::pair<const Key, Value>;

    // In key order; the path is kept on a stack as deep as the tree.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = PersistentMap::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;

        const_iterator() = default;
        reference operator*() const { return path_.back()->entry; }
        pointer operator->() const { return &path_.back()->entry; }
        const_iterator& operator++() {
            const Node* node = path_.back();
            path_.pop_back();
            descendLeft(node->right.get());
            return *this;
        }
        const_iterator operator++(int) {
            auto copy = *this;
            ++*this;
            return copy;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            if (a.path_.empty() || b.path_.empty()) return a.path_.empty() == b.path_.empty();
            return a.path_.back() == b.path_.back();
        }

    private:
        friend class PersistentMap;
        explicit const_iterator(const Node* root) { descendLeft(root); }
        void descendLeft(const Node* node) {
            for (; node != nullptr; node = node->left.get()) path_.push_back(node);
        }
        std::vector<const Node*> path_;
    };

    PersistentMap() = default;

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const_iterator begin() const { return const_iterator(root_.get()); }
    const_iterator end() const { return const_iterator(); }

    const Value* find(const Key& key) const {
        for (const Node* node = root_.get(); node != nullptr;) {
            if (compare_(key, node->entry.first)) {
                node = node->left.get();
            } else if (compare_(node->entry.first, key)) {
                node = node->right.get();
            } else {
                return &node->entry.second;
            }
        }
        return nullptr;
    }
    bool contains(const Key& key) const { return find(key) != nullptr; }
    const Value& at(const Key& key) const {
        const Value* found = find(key);
        if (found == nullptr) throw std::out_of_range("PersistentMap::at");
        return *found;
    }

    // The value under key, writable: the nodes on its path that other
    // copies share are copied first. Null when the key is absent (nothing
    // is copied then).
    Value* findMutable(const Key& key) {
        if (!contains(key)) return nullptr;
        NodePtr* slot = &root_;
        for (;;) {
            makeUnique(*slot);
            Node& node = **slot;
            if (compare_(key, node.entry.first)) {
                slot = &node.left;
            } else if (compare_(node.entry.first, key)) {
                slot = &node.right;
            } else {
                return &node.entry.second;
            }
        }
    }

    // Stores value under key; true when the key was new.
    bool insert_or_assign(const Key& key, Value value) {
        bool added = false;
        root_ = insert(std::move(root_), key, std::move(value), added);
        if (added) ++size_;
        return added;
    }

    // Equal sizes and equal entries in order; copies of one map compare
    // without visiting their nodes.
    friend bool operator==(const PersistentMap& a, const PersistentMap& b) {
        if (a.size_ != b.size_) return false;
        if (a.root_ == b.root_) return true;
        auto other = b.begin();
        for (const auto& entry : a) {
            if (!(entry.first == other->first) || !(entry.second == other->second)) return false;
            ++other;
        }
        return true;
    }

private:
    struct Node {
        value_type entry;
        NodePtr left;
        NodePtr right;
        std::int8_t height = 1;
        Node(const Key& key, Value value) : entry(key, std::move(value)) {}
    };

    static int heightOf(const NodePtr& node) { return node ? node->height : 0; }
    static void updateHeight(Node& node) {
        node.height = static_cast<std::int8_t>(1 + std::max(heightOf(node.left), heightOf(node.right)));
    }
    // A node is written only while this copy is its only owner.
    static void makeUnique(NodePtr& node) {
        if (node.use_count() != 1) node = std::make_shared<Node>(*node);
    }
    static NodePtr rotateRight(NodePtr node) {
        NodePtr left = std::move(node->left);
        makeUnique(left);
        node->left = std::move(left->right);
        updateHeight(*node);
        left->right = std::move(node);
        updateHeight(*left);
        return left;
    }
    static NodePtr rotateLeft(NodePtr node) {
        NodePtr right = std::move(node->right);
        makeUnique(right);
        node->right = std::move(right->left);
        updateHeight(*node);
        right->left = std::move(node);
        updateHeight(*right);
        return right;
    }
    // node is unique; its children may be shared.
    static NodePtr rebalance(NodePtr node) {
        updateHeight(*node);
        const int balance = heightOf(node->left) - heightOf(node->right);
        if (balance > 1) {
            if (heightOf(node->left->left) < heightOf(node->left->right)) {
                makeUnique(node->left);
                node->left = rotateLeft(std::move(node->left));
            }
            return rotateRight(std::move(node));
        }
        if (balance < -1) {
            if (heightOf(node->right->right) < heightOf(node->right->left)) {
                makeUnique(node->right);
                node->right = rotateRight(std::move(node->right));
            }
            return rotateLeft(std::move(node));
        }
        return node;
    }
    NodePtr insert(NodePtr node, const Key& key, Value&& value, bool& added) const {
        if (!node) {
            added = true;
            return std::make_shared<Node>(key, std::move(value));
        }
        makeUnique(node);
        if (compare_(key, node->entry.first)) {
            node->left = insert(std::move(node->left), key, std::move(value), added);
        } else if (compare_(node->entry.first, key)) {
            node->right = insert(std::move(node->right), key, std::move(value), added);
        } else {
            node->entry.second = std::move(value);
            return node;
        }
        return rebalance(std::move(node));
    }

    NodePtr root_;
    std::size_t size_ = 0;
    [[no_unique_address]] Compare compare_{};
};

}  // namespace nvk
