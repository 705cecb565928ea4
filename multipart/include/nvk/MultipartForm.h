#pragma once
// multipart/form-data bodies, byte for byte.
//
// Every body of the process is separated by one boundary,
// MultipartForm::boundary(): the upper-case text of a random UUID, made
// once on first use (thread-safe) and never changed. The API client puts
// the same text into the request's "Content-Type" header
// (multipartBoundary()), so header and body always agree. The boundary is
// not checked against the contents: a random UUID is relied on not to
// occur in a body.
//
// Keys, file names and content types are written exactly as passed in: no
// quoting, escaping or encoding of double quotes, line breaks or non-ASCII
// characters is applied. Callers pass names they control.
//
// Everything here is a pure function of its arguments and the immutable
// boundary; any thread may call it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nvk {

struct MultipartForm {
    using Bytes = std::vector<std::uint8_t>;

    // The piece a body is assembled from.
    class Part {
    public:
        struct String { std::string text; friend bool operator==(const String&, const String&) = default; };  // UTF-8
        struct Data { Bytes bytes; friend bool operator==(const Data&, const Data&) = default; };           // as is
        struct OpenBoundary { friend bool operator==(const OpenBoundary&, const OpenBoundary&) = default; };   // "--" boundary
        struct Linebreak { friend bool operator==(const Linebreak&, const Linebreak&) = default; };         // CR LF
        struct CloseBoundary { friend bool operator==(const CloseBoundary&, const CloseBoundary&) = default; };  // "--" boundary "--"
        using Case = std::variant<String, Data, OpenBoundary, Linebreak, CloseBoundary>;

        static Part string(std::string text) { return Part(String{std::move(text)}); }
        static Part data(Bytes bytes) { return Part(Data{std::move(bytes)}); }
        static Part openBoundary() { return Part(OpenBoundary{}); }
        static Part linebreak() { return Part(Linebreak{}); }
        static Part closeBoundary() { return Part(CloseBoundary{}); }

        const Case& value() const noexcept { return value_; }
        friend bool operator==(const Part&, const Part&) = default;

    private:
        template <class Piece>
        explicit Part(Piece piece) : value_(std::in_place_type<Piece>, std::move(piece)) {}
        Case value_;
    };

    // A form field: a text parameter or a file.
    class Field {
    public:
        struct Parameter {
            std::string key;
            std::string value;
            friend bool operator==(const Parameter&, const Parameter&) = default;
        };
        struct Data {
            std::string key;
            Bytes value;
            std::string filename;
            std::string contentType;
            friend bool operator==(const Data&, const Data&) = default;
        };
        using Case = std::variant<Parameter, Data>;

        static Field parameter(std::string key, std::string value) {
            return Field(Parameter{std::move(key), std::move(value)});
        }
        static Field data(std::string key, Bytes value, std::string filename, std::string contentType) {
            return Field(Data{std::move(key), std::move(value), std::move(filename), std::move(contentType)});
        }
        // A file under the key "file"; "application/octet-stream" when no
        // content type is given.
        static Field file(std::string filename, Bytes contents,
                          std::optional<std::string> contentType = std::nullopt);

        const Case& value() const noexcept { return value_; }
        // The field's parts: boundary, disposition line, (content type,)
        // blank line, value, line break.
        std::vector<Part> parts() const;

        friend bool operator==(const Field&, const Field&) = default;

    private:
        template <class Kind>
        explicit Field(Kind field) : value_(std::in_place_type<Kind>, std::move(field)) {}
        Case value_;
    };

    static const std::string& boundary();
};

struct MultipartFormBuilder {
    using Bytes = MultipartForm::Bytes;
    using Part = MultipartForm::Part;

    // The part lists concatenated in order.
    static std::vector<Part> parts(const std::vector<std::vector<Part>>& partLists);
    // The parts, then closeBoundary and linebreak, rendered with the shared
    // boundary.
    static Bytes body(std::vector<Part> parts);
    // The parts' bytes concatenated, nothing added; no parts give no bytes.
    static Bytes render(const std::vector<Part>& parts, std::string_view boundary);
};

// The API client's name for the shared boundary; the same string.
const std::string& multipartBoundary();

}  // namespace nvk
