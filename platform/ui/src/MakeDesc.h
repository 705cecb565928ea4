#pragma once
// Making the built-in descriptions.

#include <utility>

#include "nvk/ui/Node.h"

namespace nvk::ui::detail {

// Takes ownership of a new description. Every description shares the one
// control block of `DescPtr` (deleting through the virtual destructor), so
// making one compiles only its constructor, not a shared-pointer control
// block and allocator for each type, as `std::make_shared` would.
DescPtr adoptDesc(const ViewDesc* desc);
template <class D, class... Args>
DescPtr makeDesc(Args&&... args) {
    return adoptDesc(new D(std::forward<Args>(args)...));
}

}  // namespace nvk::ui::detail
