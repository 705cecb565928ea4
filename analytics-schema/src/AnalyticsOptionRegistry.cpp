#include "nvk/AnalyticsEventSchema.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

#include <cstdint>
#include <limits>
#include <map>
#include <set>

namespace nvk {
namespace {

constexpr std::string_view kPackage = "protobuf_analytics_events.v1";

// The package's enumeration-typed singular options of this options message
// (an open enumeration: any number is a value).
const google::protobuf::FieldDescriptor* openEnumOption(const google::protobuf::Message& options,
                                                        const google::protobuf::UnknownField& field) {
    if (field.type() != google::protobuf::UnknownField::TYPE_VARINT) return nullptr;
    const auto* extension =
        options.GetDescriptor()->file()->pool()->FindExtensionByNumber(options.GetDescriptor(), field.number());
    if (extension && !extension->is_repeated() &&
        extension->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_ENUM &&
        extension->file()->package() == kPackage) {
        return extension;
    }
    return nullptr;
}

// The generated parser checks an enumeration-typed extension against the
// enumeration's listed values and moves any other number to the unknown
// fields, although the package's enumerations are open. It keeps a listed
// value in the option and an unlisted one aside, so which came last is
// lost: read the option's occurrences again from the bytes, and the last
// one read is the option's value, listed or not.
void keepUnlistedEnumOptions(google::protobuf::Message& options, std::string_view bytes) {
    const auto& reflection = *options.GetReflection();
    auto& unknown = *reflection.MutableUnknownFields(&options);
    bool anyUnlisted = false;
    for (int i = 0; i < unknown.field_count() && !anyUnlisted; ++i) anyUnlisted = openEnumOption(options, unknown.field(i));
    if (!anyUnlisted) return;

    google::protobuf::UnknownFieldSet occurrences;
    if (!occurrences.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) return;
    std::map<const google::protobuf::FieldDescriptor*, std::uint64_t> last;
    for (int i = 0; i < occurrences.field_count(); ++i) {
        const auto& field = occurrences.field(i);
        if (const auto* extension = openEnumOption(options, field)) last[extension] = field.varint();
    }
    std::set<int> moved;
    for (const auto& [extension, value] : last) {
        reflection.SetEnumValue(&options, extension, static_cast<int>(value));
        moved.insert(extension->number());
    }
    // Rebuilt rather than deleted from one by one: a long run of unknown
    // fields would otherwise cost quadratic time.
    google::protobuf::UnknownFieldSet kept;
    for (int i = 0; i < unknown.field_count(); ++i) {
        const auto& field = unknown.field(i);
        if (field.type() != google::protobuf::UnknownField::TYPE_VARINT || !moved.contains(field.number())) {
            kept.AddField(field);
        }
    }
    unknown.Swap(&kept);
}

}  // namespace

bool decodeWithAnalyticsOptions(google::protobuf::Message& options, std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        !options.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        return false;
    }
    if (!options.GetReflection()->GetUnknownFields(options).empty()) keepUnlistedEnumOptions(options, bytes);
    return true;
}

}  // namespace nvk
