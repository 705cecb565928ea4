#pragma once
// Descriptions the graph treats specially (input and accessibility).

#include <functional>

#include "nvk/ui/DescSupport.h"
#include "nvk/ui/Modifiers.h"

namespace nvk::ui::detail {

class HoverDesc final : public TransparentDesc {
public:
    HoverDesc(View child, std::function<void(bool)> action) : TransparentDesc(std::move(child)), action_(std::move(action)) {}
    void call(bool inside) const {
        if (action_) action_(inside);
    }

private:
    std::function<void(bool)> action_;
};

}  // namespace nvk::ui::detail
