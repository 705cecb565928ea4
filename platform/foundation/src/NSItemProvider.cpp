/*
 * Keeps a list of typed loaders and passes their results to completions as items, URLs or files.
 * Each registration holds either an item loader or a file loader, and lookups by type identifier
 * take the first match in registration order. URL loading builds on item loading and coerces what
 * arrives, while file loading removes the delivered file once its completion has returned.
 */
#include "nvk/NSItemProvider.h"

#include <algorithm>
#include <filesystem>

namespace nvk {
namespace {

ErrorPtr providerError(std::int64_t code, std::string description) {
    return std::make_shared<Error>(std::string(NSItemProvider::errorDomain), code, std::move(description));
}

// The first line that is neither blank nor a '#' comment decides the result, even if it does not
// parse; later lines are not tried.
std::optional<URL> urlFromText(std::string_view text) {
    while (!text.empty()) {
        // Splitting at either character makes CRLF yield an extra empty line, which is skipped
        // like other blank lines.
        const auto end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (!line.empty() && line.front() != '#') return URL::parse(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return std::nullopt;
}

}  // namespace

void NSItemProvider::registerItem(const UTType& type, ItemLoader loader) {
    registrations_.push_back({type, std::move(loader), nullptr});
}

void NSItemProvider::registerFileRepresentation(const UTType& type, FileLoader loader) {
    registrations_.push_back({type, nullptr, std::move(loader)});
}

// Matches the exact identifier, not conformance. If a type is registered twice, the earlier
// registration hides the later one.
const NSItemProvider::Registration* NSItemProvider::find(const std::string& identifier) const {
    for (const auto& registration : registrations_) {
        if (registration.type.identifier() == identifier) return &registration;
    }
    return nullptr;
}

// Lists a type once, at the place of its first registration, which is the order loadURLObject
// tries them in.
std::vector<UTType> NSItemProvider::registeredContentTypes() const {
    std::vector<UTType> types;
    for (const auto& registration : registrations_) {
        if (std::find(types.begin(), types.end(), registration.type) == types.end()) types.push_back(registration.type);
    }
    return types;
}

std::vector<UTType> NSItemProvider::registeredContentTypes(const UTType& conformingTo) const {
    std::vector<UTType> types;
    for (const auto& type : registeredContentTypes()) {
        if (type.conforms(conformingTo)) types.push_back(type);
    }
    return types;
}

bool NSItemProvider::canLoadURLObject() const {
    for (const auto& type : registeredContentTypes()) {
        if (type == UTType::uriList() || type == UTType::url()) return true;
    }
    return false;
}

void NSItemProvider::loadURLObject(URLCompletion completion) const {
    for (const auto& type : registeredContentTypes()) {
        if (type != UTType::uriList() && type != UTType::url()) continue;
        // Only the first URL-like type is loaded; if that fails, its error is final and no other
        // type is tried.
        loadItem(type.identifier(), [completion](Item item, ErrorPtr error) {
            if (error) return completion(std::nullopt, std::move(error));
            // A loader may deliver a URL, text or raw bytes; the last two go through urlFromText.
            // Other item kinds leave url empty and end in the coercion error.
            std::optional<URL> url;
            if (auto* u = std::get_if<URL>(&item)) url = *u;
            if (auto* s = std::get_if<std::string>(&item)) url = urlFromText(*s);
            if (auto* d = std::get_if<std::vector<std::uint8_t>>(&item)) {
                url = urlFromText(std::string_view(reinterpret_cast<const char*>(d->data()), d->size()));
            }
            if (!url) return completion(std::nullopt, providerError(unavailableCoercionError, "The item is not a URL"));
            completion(std::move(url), nullptr);
        });
        return;
    }
    completion(std::nullopt, providerError(itemUnavailableError, "No URL representation"));
}

void NSItemProvider::loadItem(const std::string& typeIdentifier, ItemCompletion completion) const {
    const Registration* registration = find(typeIdentifier);
    if (!registration) {
        return completion(std::monostate{}, providerError(itemUnavailableError, "No item for " + typeIdentifier));
    }
    if (registration->item) return registration->item(std::move(completion));
    // A file loader can serve an item request too: its URL becomes the item. The file is not
    // removed on this path.
    registration->file([completion](std::optional<URL> url, ErrorPtr error) {
        if (url) return completion(std::move(*url), std::move(error));
        completion(std::monostate{}, std::move(error));
    });
}

// Needs a file loader in the first registration of the type; an item loader there is reported as
// unavailable. The flag has no effect.
void NSItemProvider::loadFileRepresentation(const UTType& type, bool, FileCompletion completion) const {
    const Registration* registration = find(type.identifier());
    if (!registration || !registration->file) {
        return completion(std::nullopt, providerError(itemUnavailableError, "No file for " + type.identifier()));
    }
    registration->file([completion](std::optional<URL> url, ErrorPtr error) {
        // Copied beforehand because the URL is moved into the completion.
        const std::optional<URL> delivered = url;
        completion(std::move(url), std::move(error));
        if (delivered && delivered->isFileURL()) {
            std::error_code ignored;
            // The file or folder lasts only until the completion returns, so a receiver that needs
            // it longer has to copy or move it within the call. A failed removal is not reported.
            std::filesystem::remove_all(delivered->path(), ignored);
        }
    });
}

}  // namespace nvk
