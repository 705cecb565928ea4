#pragma once
// What the coding layer's sources share: the coding-path chain, the
// per-call contexts and the container storage.

#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncoder.h"

#include "nvk/JSON.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nvk::detail {

// One key of an encoding path and the path before it; containers share
// their parent's chain, so a child encoder costs no copy of the path.
struct CodingPathNode {
    CodingPathLink parent;
    CodingKey key;
};

inline CodingPathLink appendKey(const CodingPathLink& parent, const std::optional<CodingKey>& key) {
    if (!key) return parent;
    return std::make_shared<const CodingPathNode>(CodingPathNode{parent, *key});
}

// With a key strategy, for objects too large to scan at each lookup: an
// object's converted keys in the object's order and their values, the
// first of equal keys winning, and their positions sorted by key, so that
// building and each lookup stay n log n and log n for objects of any size.
struct ConvertedKeyIndex {
    std::vector<std::pair<std::string, const nlohmann::json*>> keys;
    std::vector<std::size_t> byName;
    static constexpr std::size_t kDropped = static_cast<std::size_t>(-1);

    explicit ConvertedKeyIndex(std::vector<std::pair<std::string, const nlohmann::json*>> inOrder);
    const std::pair<std::string, const nlohmann::json*>* find(std::string_view key) const;
};

// Whether convertFromSnakeCase(key) == converted, without making the
// converted text for the common ASCII keys.
bool convertsFromSnakeCaseTo(std::string_view key, std::string_view converted);

// Objects up to this many members are scanned in order at each lookup,
// comparing converted keys without making them; larger ones get an index.
inline constexpr std::size_t kLargestScannedObject = 24;

// The nodes of a decode call's coding paths, in chunks that never move.
class DecodingPathArena {
public:
    const DecodingPathNode* add(const DecodingPathNode* parent, const DecodingKey& key) {
        if (used_ == capacity_) {
            capacity_ = std::min<std::size_t>(capacity_ == 0 ? 32 : capacity_ * 2, 4096);
            chunks_.push_back(std::make_unique<DecodingPathNode[]>(capacity_));
            used_ = 0;
        }
        DecodingPathNode& node = chunks_.back()[used_++];
        node = {parent, key};
        return &node;
    }

private:
    std::vector<std::unique_ptr<DecodingPathNode[]>> chunks_;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
};

struct DecodingContext {
    const JSONDecoder& options;
    // One index per large object for the whole call: a type that tries
    // several shapes opens the same object's container once per shape.
    mutable std::unordered_map<const nlohmann::json*, std::unique_ptr<const ConvertedKeyIndex>> keyIndexes;
    mutable DecodingPathArena pathNodes;
    // Key texts that are in no tree (a missing key's super decoder).
    mutable std::deque<std::string> keptKeys;

    explicit DecodingContext(const JSONDecoder& decoderOptions) : options(decoderOptions) {}

    const DecodingPathNode* appendKey(const DecodingPathNode* parent, const DecodingKey& key) const {
        if (key.kind == DecodingKey::Kind::none) return parent;
        return pathNodes.add(parent, key);
    }
};

struct EncodingContext {
    const JSONEncoder& options;
};

// The elements of an array being encoded live in a deque, where nested
// containers can keep pointing at them while more are appended; they move
// into the target when the last container of the array lets go.
struct UnkeyedEncodingStorage {
    nlohmann::json* target;
    const EncodingContext* context;
    CodingPathLink link;
    std::shared_ptr<const void> keepAlive;
    std::deque<nlohmann::json> elements;

    UnkeyedEncodingStorage(nlohmann::json* target, const EncodingContext* context, CodingPathLink link,
                           std::shared_ptr<const void> keepAlive);
    ~UnkeyedEncodingStorage();
    UnkeyedEncodingStorage(const UnkeyedEncodingStorage&) = delete;
    UnkeyedEncodingStorage& operator=(const UnkeyedEncodingStorage&) = delete;
};

// Standard base64 with padding; decoding is strict (no whitespace, no
// missing padding).
std::string base64Encoded(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> base64Decoded(std::string_view text);

// Seconds from the Unix epoch to 2001-01-01T00:00:00Z.
inline constexpr double kReferenceDateSince1970 = 978'307'200.0;

}  // namespace nvk::detail
