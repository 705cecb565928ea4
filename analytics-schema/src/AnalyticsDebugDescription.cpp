/*
 * Builds a printable type name from a message's descriptor: the package prefix is dropped, and the
 * dots between nested type names become underscores, so Outer.Inner ends in Outer_Inner.
 */
#include "nvk/AnalyticsEventSchema.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>

namespace nvk {

std::string analyticsDebugDescription(const google::protobuf::Message& message) {
    const auto* descriptor = message.GetDescriptor();
    const auto& package = descriptor->file()->package();
    std::string name = descriptor->full_name();
    if (!package.empty() && name.starts_with(package + ".")) name.erase(0, package.size() + 1);
    std::replace(name.begin(), name.end(), '.', '_');
    return "NVKProtobuf.AnalyticsEvents_V1_" + name;
}

}  // namespace nvk
