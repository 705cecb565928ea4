/*
 * Turns a task priority into its lower-case name, and a value outside the four enumerators into
 * "unknown".
 */
#include "nvk/TaskPriority.h"

namespace nvk {

std::string_view toString(TaskPriority p) noexcept {
    switch (p) {
        case TaskPriority::background: return "background";
        case TaskPriority::low: return "low";
        case TaskPriority::medium: return "medium";
        case TaskPriority::high: return "high";
    }
    return "unknown";
}

}  // namespace nvk
