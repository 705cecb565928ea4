#pragma once
// The failure type of publishers and sequences that cannot fail: a type
// with no values, so a completion or error of this type cannot be made.

namespace nvk {

struct Never {
    Never() = delete;
};

}  // namespace nvk
