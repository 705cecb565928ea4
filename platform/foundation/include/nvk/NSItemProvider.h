#pragma once
// An item provider: the carrier of dragged, dropped, pasted or shared
// content. Its owner registers representations, each under a content type
// (a MIME type, see UTType.h), in order; a reader asks for a type and gets
// the item through a completion handler.
//
// Two kinds of representation:
//   - an item loader delivers an item: text, a URL, bytes or an object
//     (attributed text offers its plain string through ItemProviderText);
//   - a file loader delivers the URL of a file the provider owns. After the
//     completion of loadFileRepresentation returns, the provider removes
//     that file: a reader that wants to keep it moves it away first.
//
// The completion runs wherever the owner's loader calls it: at once on the
// loading thread, or later on a queue of the owner's. Each completion is
// called exactly once. Registrations are made before the provider is
// handed out; loading may then happen from any thread.

#include "nvk/Error.h"
#include "nvk/URL.h"
#include "nvk/UTType.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nvk {

// Attributed text as an item: its characters without attributes.
class ItemProviderText {
public:
    virtual ~ItemProviderText() = default;
    virtual std::string string() const = 0;
};

class NSItemProvider {
public:
    using Item = std::variant<std::monostate, std::string, URL, std::vector<std::uint8_t>,
                              std::shared_ptr<const ItemProviderText>>;
    using ItemCompletion = std::function<void(Item, ErrorPtr)>;
    using ItemLoader = std::function<void(ItemCompletion)>;
    using FileCompletion = std::function<void(std::optional<URL>, ErrorPtr)>;
    using FileLoader = std::function<void(FileCompletion)>;
    using URLCompletion = std::function<void(std::optional<URL>, ErrorPtr)>;

    static constexpr std::string_view errorDomain = "NSItemProviderErrorDomain";
    static constexpr std::int64_t itemUnavailableError = -1000;
    static constexpr std::int64_t unavailableCoercionError = -1200;

    void registerItem(const UTType& type, ItemLoader loader);
    void registerFileRepresentation(const UTType& type, FileLoader loader);

    // Distinct types in registration order.
    std::vector<UTType> registeredContentTypes() const;
    std::vector<UTType> registeredContentTypes(const UTType& conformingTo) const;

    // URL objects: read from a representation of a URL type (text/uri-list
    // or text/x-uri), as a URL item or as its text (the first line that is
    // not a comment).
    bool canLoadURLObject() const;
    void loadURLObject(URLCompletion completion) const;

    // The item registered under exactly that type; a file representation
    // delivers its URL. Fails with itemUnavailableError for other types.
    void loadItem(const std::string& typeIdentifier, ItemCompletion completion) const;
    // openInPlace is accepted for the platform's signature: the file is
    // always the provider's own copy.
    void loadFileRepresentation(const UTType& type, bool openInPlace, FileCompletion completion) const;

private:
    struct Registration {
        UTType type;
        ItemLoader item;
        FileLoader file;
    };
    const Registration* find(const std::string& identifier) const;
    std::vector<Registration> registrations_;
};

}  // namespace nvk
