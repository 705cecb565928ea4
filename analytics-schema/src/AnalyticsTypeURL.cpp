/*
 * Makes the type URL of an event and packs the event into an Any. The URL is a registry host,
 * taken from the bundle's info dictionary if it holds a usable one, then a fixed path and the
 * message's full name.
 */
#include "nvk/AnalyticsEventSchema.h"

#include "nvk/Bundle.h"
#include "nvk/URL.h"

#include <google/protobuf/any.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

namespace nvk {
namespace {

constexpr std::string_view kRegistryPath = "/norvik/protobuf-analytics-events";

bool isHostAndPort(const std::string& value) {
    if (value.empty() || value.find_first_of("/?#@ \t\r\n\\%") != std::string::npos) return false;
    // Parsing catches what the character list lets through, such as a malformed port; "host:8443"
    // can pass, "host/x" was refused above.
    auto url = URL::parse("https://" + value + "/");
    return url && url->host() && !url->host()->empty() && url->path() == "/";
}

}  // namespace

std::string analyticsTypeURLPrefix(const PropertyList::Dictionary* info) {
    std::string host(kDefaultSchemaRegistryHost);
    if (info) {
        if (const auto* value = info->find(kSchemaRegistryHostKey); value && value->string() &&
                                                                     isHostAndPort(*value->string())) {
            host = *value->string();
        }
    }
    return host + std::string(kRegistryPath);
}

const std::string& analyticsTypeURLPrefix() {
    // Computed once per process, so later changes to the dictionary have no effect.
    static const std::string prefix = [] {
        const auto& info = Bundle::main()->infoDictionary();
        return analyticsTypeURLPrefix(info ? &*info : nullptr);
    }();
    return prefix;
}

std::string analyticsTypeURL(std::string_view prefix, const google::protobuf::Message& message) {
    std::string url(prefix);
    // Adds the slash only if missing: "h/p" and "h/p/" give the same URL.
    if (url.empty() || url.back() != '/') url += '/';
    url += message.GetDescriptor()->full_name();
    return url;
}

void packAnalyticsEvent(google::protobuf::Any& any, const google::protobuf::Message& event, std::string_view prefix) {
    any.set_type_url(analyticsTypeURL(prefix, event));
    std::string* value = any.mutable_value();
    value->clear();
    google::protobuf::io::StringOutputStream stream(value);
    google::protobuf::io::CodedOutputStream coded(&stream);
    // Fixes the order of map entries, which otherwise may vary between runs.
    coded.SetSerializationDeterministic(true);
    event.SerializePartialToCodedStream(&coded);
}

}  // namespace nvk
