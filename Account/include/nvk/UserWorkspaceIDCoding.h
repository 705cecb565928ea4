/*
 * Lets a user and workspace pair pass through the generic coders and serve as a key in unordered
 * containers.
 */
#pragma once
// The coded form of UserWorkspaceID: {"userID": .., "workspaceID": ..},
// both required, other keys ignored; and its hash (user, then workspace).

#include "nvk/AccountScopedResponseCache.h"
#include "nvk/Codable.h"
#include "nvk/Decoder.h"
#include "nvk/Encoder.h"

#include <cstddef>
#include <functional>
#include <string>

namespace nvk {

template <>
struct CodingTraits<UserWorkspaceID> {
    static UserWorkspaceID decode(Decoder& decoder) {
        const auto container = decoder.container();
        return UserWorkspaceID{container.decode<Tagged<UserIDTag>>("userID"),
                               container.decode<Tagged<WorkspaceIDTag>>("workspaceID")};
    }
    static void encode(const UserWorkspaceID& value, Encoder& encoder) {
        const auto container = encoder.container();
        container.encode("userID", value.userID);
        container.encode("workspaceID", value.workspaceID);
    }
};

}  // namespace nvk

template <>
struct std::hash<nvk::UserWorkspaceID> {
    // Must be declared before code that would instantiate the hash for this type, so include this
    // header where the pair is a key.
    std::size_t operator()(const nvk::UserWorkspaceID& value) const noexcept {
        const std::size_t seed = std::hash<std::string>{}(value.userID.rawValue());
        // The shifted copies of the seed make order count: swapping the two ids generally changes
        // the hash, which a plain xor of the two would not do.
        return seed ^ (std::hash<std::string>{}(value.workspaceID.rawValue()) + 0x9e3779b97f4a7c15ULL + (seed << 6) +
                       (seed >> 2));
    }
};
