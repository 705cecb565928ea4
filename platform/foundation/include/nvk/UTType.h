#pragma once
// Uniform types. On this desktop a content type is a MIME type, so a
// UTType is a MIME type ("text/plain") known to the shared MIME-info
// database. Conformance is the database's sub-class relation as GIO reads
// it (text/html conforms to text/plain; every type conforms to itself and
// to application/octet-stream).
//
// The preferred file-name extension is the first simple "*.ext" glob of
// the type's own definition (<mime dir>/<type>.xml) among those of the
// highest weight: the database's compiled glob lists do not keep the order
// in which a type lists its extensions, its definition file does.
//
// Immutable values; the database is read on demand, safe from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace nvk {

class UTType {
public:
    // The type for a MIME type the database knows (aliases included); none
    // for anything else.
    static std::optional<UTType> make(std::string_view identifier);
    // A type for an identifier whether or not the database knows it (types
    // registered by an item provider, say).
    static UTType exported(std::string_view identifier) { return UTType(std::string(identifier)); }

    static UTType text() { return UTType("text/plain"); }
    static UTType plainText() { return UTType("text/plain"); }
    static UTType url() { return UTType("text/x-uri"); }
    static UTType uriList() { return UTType("text/uri-list"); }
    static UTType data() { return UTType("application/octet-stream"); }

    const std::string& identifier() const { return identifier_; }
    bool conforms(const UTType& other) const;
    std::optional<std::string> preferredFilenameExtension() const;

    friend bool operator==(const UTType&, const UTType&) = default;

private:
    explicit UTType(std::string identifier) : identifier_(std::move(identifier)) {}
    std::string identifier_;
};

}  // namespace nvk
