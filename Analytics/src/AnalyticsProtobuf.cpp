/*
 * Converts protobuf messages to JSON and event properties, merges JSON text into messages, and
 * derives event and counter names from descriptors. Messages of the generated descriptor pool are
 * written by protobuf_json, or go through the binary encoding and one shared, caching type
 * resolver when the library's converter is used. Messages of other pools are given to the library
 * directly, since that resolver knows only generated types. toEventProperties builds on
 * toEventPropertiesJSON and that on protobufJSONValue; these two log a failed conversion and
 * return nothing, whereas protobufLibraryJSONString and mergeProtobufJSON throw an Error.
 */
#include "nvk/AnalyticsProtobuf.h"

#include "ProtobufJSONKinds.h"
#include "ProtobufJSONWriter.h"

#include "nvk/Analytics.h"
#include "nvk/JSONDecoder.h"
#include "nvk/Log.h"
#include "nvk/StringHelpers.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/type.pb.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/type_resolver.h>
#include <google/protobuf/util/type_resolver_util.h>
#include "nvk/JSON.h"

#include <cctype>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace nvk {

namespace {

// The generated C++ name of a type: its full name without the package, with
// nesting dots turned into underscores.
template <class Descriptor>
std::string generatedTypeName(const Descriptor& descriptor) {
    std::string name = descriptor.full_name();
    const std::string& package = descriptor.file()->package();
    // With package "a.b", "a.b.Outer.Inner" loses its first 4 characters and ends as
    // "Outer_Inner". Testing for the dot makes sure that a whole package name is cut, not the
    // start of a longer word.
    if (!package.empty() && name.size() > package.size() && name.compare(0, package.size(), package) == 0 &&
        name[package.size()] == '.') {
        name.erase(0, package.size() + 1);
    }
    for (char& c : name) {
        if (c == '.') c = '_';
    }
    return name;
}

std::string upperSnakeCased(std::string_view text) {
    std::string result = snakeCased(text);
    // The cast to unsigned char matters: std::toupper is undefined for negative values, which a
    // plain char can hold.
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

// Recurses through lists and objects, so nesting is kept.
EventPropertyValue propertyValue(const nlohmann::json& json) {
    switch (json.type()) {
        case nlohmann::json::value_t::boolean: return json.get<bool>();
        case nlohmann::json::value_t::number_integer: return json.get<std::int64_t>();
        case nlohmann::json::value_t::number_unsigned: {
            // Like a parsed JSON number: signed whenever it fits.
            const auto value = json.get<std::uint64_t>();
            // 9223372036854775807 still becomes a signed value; 9223372036854775808 is the first
            // to stay unsigned.
            if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return static_cast<std::int64_t>(value);
            }
            return value;
        }
        case nlohmann::json::value_t::number_float: return json.get<double>();
        case nlohmann::json::value_t::string: return json.get<std::string>();
        case nlohmann::json::value_t::array: {
            std::vector<EventPropertyValue> values;
            values.reserve(json.size());
            for (const auto& element : json) values.push_back(propertyValue(element));
            return EventPropertyValue(values);
        }
        case nlohmann::json::value_t::object: {
            EventProperties properties;
            for (const auto& [key, value] : json.items()) properties.emplace(key, propertyValue(value));
            return EventPropertyValue(properties);
        }
        // Null lands here, as do binary and discarded values, and gives an empty property value.
        default: return EventPropertyValue();
    }
}

// Resolves type URLs under any prefix against the generated types. The
// library's own JSON printer resolves only "type.googleapis.com/...", so a
// packed event under the schema registry's prefix would fail to convert.
// One resolver per prefix, made on first use and kept for the process; the
// types it gives are kept too, as building one from its descriptor costs
// more than the rest of a conversion.
class GeneratedTypeResolver final : public google::protobuf::util::TypeResolver {
public:
    google::protobuf::util::Status ResolveMessageType(const std::string& typeURL,
                                                      google::protobuf::Type* type) override {
        // The method is virtual, so calling it through the member pointer runs the version of the
        // library resolver picked for the prefix, not this override again.
        return resolve(typeURL, type, messageTypes_, &TypeResolver::ResolveMessageType);
    }
    google::protobuf::util::Status ResolveEnumType(const std::string& typeURL,
                                                   google::protobuf::Enum* enumType) override {
        return resolve(typeURL, enumType, enumTypes_, &TypeResolver::ResolveEnumType);
    }

private:
    template <class T>
    using Cache = std::map<std::string, std::unique_ptr<const T>, std::less<>>;

    // Looks the type up by its full URL and asks the library only on a miss. The caller gets a
    // copy, so it can change or destroy its result without touching the cache.
    template <class T>
    google::protobuf::util::Status resolve(const std::string& typeURL, T* result, Cache<T>& cache,
                                           google::protobuf::util::Status (TypeResolver::*method)(const std::string&, T*)) {
        // One lock guards both caches and resolvers_, and is held while a type is built, so two
        // threads never build the same one at once.
        std::lock_guard lock(mutex_);
        if (const auto found = cache.find(typeURL); found != cache.end()) {
            result->CopyFrom(*found->second);
            return {};
        }
        auto resolved = std::make_unique<T>();
        auto status = (resolverFor(typeURL).*method)(typeURL, resolved.get());
        // Failures are not cached: the same URL is looked up afresh next time, and result is left
        // as it was.
        if (!status.ok()) return status;
        result->CopyFrom(*resolved);
        cache.emplace(typeURL, std::move(resolved));
        return status;
    }

    // Call with mutex_ held. The prefix ends before the last slash: "type.googleapis.com/a.B"
    // gives "type.googleapis.com", and a URL without a slash gives an empty prefix. The returned
    // reference stays valid because entries are never erased.
    TypeResolver& resolverFor(const std::string& typeURL) {
        const auto slash = typeURL.rfind('/');
        const std::string_view prefix =
            slash == std::string::npos ? std::string_view() : std::string_view(typeURL).substr(0, slash);
        // std::less<> allows this search by string_view; a std::string is made only when a new
        // resolver has to be added.
        auto found = resolvers_.find(prefix);
        if (found == resolvers_.end()) {
            found = resolvers_
                        .emplace(std::string(prefix),
                                 std::unique_ptr<TypeResolver>(google::protobuf::util::NewTypeResolverForDescriptorPool(
                                     std::string(prefix), google::protobuf::DescriptorPool::generated_pool())))
                        .first;
        }
        return *found->second;
    }

    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<TypeResolver>, std::less<>> resolvers_;
    Cache<google::protobuf::Type> messageTypes_;
    Cache<google::protobuf::Enum> enumTypes_;
};

GeneratedTypeResolver& generatedTypeResolver() {
    static GeneratedTypeResolver* resolver = new GeneratedTypeResolver();  // outlives every thread's last use
    return *resolver;
}

// Carries over the library's code and message, so callers can handle library failures and the
// errors thrown by mergeProtobufJSON alike.
Error statusError(const google::protobuf::util::Status& status) {
    return Error("google.protobuf.util.Status", static_cast<int>(status.code()), std::string(status.message()));
}

// The resolver splits this at the last slash again to find its prefix; the package belongs to the
// full name and must stay.
std::string typeURL(const google::protobuf::Descriptor& descriptor) {
    return "type.googleapis.com/" + descriptor.full_name();
}

// Both failure paths of toEventPropertiesJSON report through here, so they appear in the log under
// one call site.
void logConversionFailure(ErrorPtr error) {
    analyticsLog().error("Failed to convert google::protobuf::Message to EventProperties.",
                         LogEntryOptions{.error = std::move(error)},
                         LogCallSite(NVK_FILE_ID, __LINE__, "toEventProperties()"));
}

}  // namespace

std::string protobufJSONString(const google::protobuf::Message& message, ProtobufJSONOptions options) {
    // Comparing the pool tells compiled-in types from those built at run time.
    if (message.GetDescriptor()->file()->pool() != google::protobuf::DescriptorPool::generated_pool()) {
        return protobufLibraryJSONString(message, options);
    }
    std::string text;
    protobuf_json::writeText(message, options, text);
    return text;
}

nlohmann::json protobufJSONValue(const google::protobuf::Message& message, ProtobufJSONOptions options) {
    if (message.GetDescriptor()->file()->pool() != google::protobuf::DescriptorPool::generated_pool()) {
        const auto text = protobufLibraryJSONString(message, options);
        // A discarded value marks "no JSON form" and is not an exception, so callers must test
        // is_discarded() as toEventPropertiesJSON does.
        if (text.empty()) return nlohmann::json(nlohmann::json::value_t::discarded);
        return JSONDecoder::parse(text);
    }
    return protobuf_json::toJSON(message, options);
}

std::string protobufLibraryJSONString(const google::protobuf::Message& message, ProtobufJSONOptions options) {
    google::protobuf::util::JsonPrintOptions printOptions;
    // When this is off, the library prints lowerCamelCase names, so user_id comes out as userId.
    printOptions.preserve_proto_field_names = options.protoFieldNames;
    std::string text;
    const auto* descriptor = message.GetDescriptor();
    if (descriptor->file()->pool() != google::protobuf::DescriptorPool::generated_pool()) {
        const auto status = google::protobuf::util::MessageToJsonString(message, &text, printOptions);
        if (!status.ok()) throw statusError(status);
        return text;
    }
    // The printer writes map entries in the order of the encoding, so a
    // deterministic encoding gives them sorted by key.
    std::string binary;
    {
        // The inner scope is needed: the coded stream hands back its unused buffer only on
        // destruction, so binary has its final length only after the closing brace. Being declared
        // second, coded is destroyed before the stream it writes to.
        google::protobuf::io::StringOutputStream stream(&binary);
        google::protobuf::io::CodedOutputStream coded(&stream);
        coded.SetSerializationDeterministic(options.deterministic);
        // The partial form does not insist on proto2 required fields, so an incomplete message can
        // still be encoded.
        message.SerializePartialToCodedStream(&coded);
    }
    const auto status = google::protobuf::util::BinaryToJsonString(&generatedTypeResolver(), typeURL(*descriptor),
                                                                   binary, &text, printOptions);
    if (!status.ok()) throw statusError(status);
    return text;
}

// Runs in a fixed order: strict parse, check of value kinds, then conversion. On the generated
// path the message is not touched until the final merge, so an error before that leaves it
// unchanged.
void mergeProtobufJSON(std::string_view text, google::protobuf::Message& message, ProtobufJSONParseOptions options) {
    const auto* descriptor = message.GetDescriptor();
    // The library's reader accepts what is not JSON and values of the wrong
    // kind, so the text is parsed strictly and checked first.
    nlohmann::json tree;
    try {
        tree = JSONDecoder::parse(text);
    } catch (const Error& error) {
        // The description comes from the underlying cause when there is one, as the more specific
        // of the two; the full error is attached as the cause of the new one.
        const auto& reason = error.underlying() ? *error.underlying() : error;
        throw Error("google.protobuf.util.Status", 3, "The text is not valid JSON: " + reason.description(),
                    {}, std::make_shared<Error>(error));
    }
    // The tree serves only this check. The library's converter reads text, so the text is what
    // goes on from here.
    protobuf_json::checkValueKinds(tree, *descriptor);
    const std::string checked = protobuf_json::withNegativeZeroAsReal(text);
    google::protobuf::util::JsonParseOptions parseOptions;
    parseOptions.ignore_unknown_fields = options.ignoreUnknownFields;
    // The resolver searches only the generated pool and would not find this type, so the library
    // works from the message's own descriptor.
    if (descriptor->file()->pool() != google::protobuf::DescriptorPool::generated_pool()) {
        const auto status = google::protobuf::util::JsonStringToMessage(checked, &message, parseOptions);
        if (!status.ok()) throw statusError(status);
        return;
    }
    std::string binary;
    const auto status = google::protobuf::util::JsonToBinaryString(&generatedTypeResolver(), typeURL(*descriptor),
                                                                   checked, &binary, parseOptions);
    if (!status.ok()) throw statusError(status);
    // Merging keeps what the message already holds: singular scalars in the encoding overwrite,
    // repeated fields are appended. The call also returns false when proto2 required fields are
    // missing afterwards, and by then the message may already have changed.
    if (!message.MergeFromString(binary)) {
        throw Error("google.protobuf.util.Status", 3, "The JSON text gave no valid encoding of " + descriptor->full_name());
    }
}

std::optional<nlohmann::json> toEventPropertiesJSON(const google::protobuf::Message& message) {
    nlohmann::json parsed;
    // Keys are the field names as written in the schema, and maps are written in a stable order.
    // capture returns what was thrown, so a failed conversion ends here as a log entry instead of
    // reaching the caller.
    if (auto error = capture([&] { parsed = protobufJSONValue(message, {.protoFieldNames = true, .deterministic = true}); })) {
        logConversionFailure(std::move(error));
        return std::nullopt;
    }
    if (parsed.is_discarded()) {
        logConversionFailure(std::make_shared<Error>("google.protobuf.util.Status", 13, "The message has no JSON form."));
        return std::nullopt;
    }
    // Some messages are valid JSON but not an object: Timestamp, for one, maps to a string. They
    // have no keys to use as properties, so they give nothing and are not logged as failures.
    if (!parsed.is_object()) return std::nullopt;
    for (auto member = parsed.begin(); member != parsed.end();) {
        // erase returns the iterator after the removed member, so the loop must not advance it
        // again. Only top-level nulls go: {"a":null,"b":{"c":null}} becomes {"b":{"c":null}}.
        member = member->is_null() ? parsed.erase(member) : std::next(member);
    }
    return parsed;
}

std::optional<EventProperties> toEventProperties(const google::protobuf::Message& message) {
    auto parsed = toEventPropertiesJSON(message);
    if (!parsed) return std::nullopt;
    EventProperties properties;
    // Nulls nested deeper survive the step before and become empty property values here.
    for (const auto& [key, value] : parsed->items()) properties.emplace(key, propertyValue(value));
    return properties;
}

std::optional<std::string> protobufEventNameForTypeName(std::string_view typeName) {
    std::string name(removingPrefix(typeName, kGeneratedAnalyticsTypePrefix));
    // A type name that is nothing but the prefix leaves no text, which counts as having no event
    // name.
    if (name.empty()) return std::nullopt;
    return name;
}

std::optional<std::string> protobufEventName(const google::protobuf::Message& message) {
    return protobufEventNameForTypeName(generatedTypeName(*message.GetDescriptor()));
}

// The name comes from the enum type, so all values of one enum share it; protobufCounterName adds
// the part for the value.
std::optional<std::string> protobufEventName(const ProtobufEnumValue& value) {
    return protobufEventNameForTypeName(generatedTypeName(*value.descriptor().type()));
}

// Drops the enum's own name from the value's name and camel-cases the rest. For "PageKind" with
// prefix "PAGE_KIND_", the value "PAGE_KIND_HOME_TAB" leaves "HOME_TAB" and gives "homeTab".
std::string protobufEnumCaseName(std::string_view enumName, std::string_view valueName) {
    const std::string prefix = upperSnakeCased(enumName) + "_";
    std::string_view rest = valueName;
    // The value must be longer than the prefix, so the name is never cut down to nothing; a value
    // without the prefix is used whole.
    if (rest.size() > prefix.size() && rest.substr(0, prefix.size()) == prefix) rest.remove_prefix(prefix.size());
    std::string caseName;
    caseName.reserve(rest.size());
    bool upperNext = false;
    for (const char c : rest) {
        if (c == '_') {
            // Leading underscores do not capitalize the first letter, and a run of them counts as
            // one: "_A__B" gives "aB".
            upperNext = !caseName.empty();
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        caseName += static_cast<char>(upperNext ? std::toupper(byte) : std::tolower(byte));
        // A digit uses up the pending capital without changing, yet a later underscore sets it
        // again: "V_2_X" gives "v2X".
        upperNext = false;
    }
    return caseName;
}

// An enum type without an event name has no counter name either.
std::optional<std::string> protobufCounterName(const ProtobufEnumValue& value) {
    const auto typeName = protobufEventName(value);
    if (!typeName) return std::nullopt;
    const auto& descriptor = value.descriptor();
    // The prefix to drop is built from the enum's simple name, whereas typeName also includes the
    // names of enclosing messages.
    const std::string caseName = protobufEnumCaseName(descriptor.type()->name(), descriptor.name());
    // Going through the camel-case name leaves out the enum prefix, so it is not repeated after
    // the type name: "PageKind" and "homeTab" give "PAGE_KIND_HOME_TAB".
    return upperSnakeCased(*typeName) + "_" + upperSnakeCased(caseName);
}

}  // namespace nvk
