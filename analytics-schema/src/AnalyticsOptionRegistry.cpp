#include "nvk/AnalyticsEventSchema.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

#include <limits>

namespace nvk {
namespace {

constexpr std::string_view kPackage = "protobuf_analytics_events.v1";

// The generated parser checks an enumeration-typed extension against the
// enumeration's listed values and moves any other number to the unknown
// fields, although the package's enumerations are open: move such numbers
// of the package's own options back into the option.
void keepUnlistedEnumOptions(google::protobuf::Message& options) {
    const auto& reflection = *options.GetReflection();
    auto& unknown = *reflection.MutableUnknownFields(&options);
    const auto* pool = options.GetDescriptor()->file()->pool();
    for (int i = 0; i < unknown.field_count();) {
        const auto& field = unknown.field(i);
        const auto* extension = field.type() == google::protobuf::UnknownField::TYPE_VARINT
                                    ? pool->FindExtensionByNumber(options.GetDescriptor(), field.number())
                                    : nullptr;
        if (extension && !extension->is_repeated() &&
            extension->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_ENUM &&
            extension->file()->package() == kPackage) {
            reflection.SetEnumValue(&options, extension, static_cast<int>(field.varint()));
            unknown.DeleteSubrange(i, 1);
        } else {
            ++i;
        }
    }
}

}  // namespace

bool decodeWithAnalyticsOptions(google::protobuf::Message& options, std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        !options.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        return false;
    }
    if (!options.GetReflection()->GetUnknownFields(options).empty()) keepUnlistedEnumOptions(options);
    return true;
}

}  // namespace nvk
