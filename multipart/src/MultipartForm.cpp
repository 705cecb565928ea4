/*
 * Turns form fields into the bytes of a multipart/form-data body. Field::parts lists the pieces of
 * one field, MultipartFormBuilder::parts joins such lists, and body adds the closing pieces and
 * calls render. The boundary text enters only in render; until then it is a marker, so part lists
 * can be compared without knowing it.
 */
#include "nvk/MultipartForm.h"

#include "nvk/MIMEType.h"
#include "nvk/UUID.h"

namespace nvk {

namespace {

void append(MultipartForm::Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

std::string dispositionLine(std::string_view key) {
    std::string line = "Content-Disposition: form-data; name=\"";
    line += key;
    line += '"';
    return line;
}

}  // namespace

const std::string& MultipartForm::boundary() {
    // Never deleted, so the reference stays valid even while static objects are being destroyed at
    // exit.
    static const std::string* value = new std::string(UUID().uuidString());
    return *value;
}

const std::string& multipartBoundary() { return MultipartForm::boundary(); }

// Only an absent content type gets the default; an empty string is kept as given.
MultipartForm::Field MultipartForm::Field::file(std::string filename, Bytes contents,
                                                std::optional<std::string> contentType) {
    return data("file", std::move(contents), std::move(filename),
                contentType ? std::move(*contentType) : std::string(MIMEType::octetStream));
}

std::vector<MultipartForm::Part> MultipartForm::Field::parts() const {
    std::vector<Part> parts;
    // Nine is the count for a file field; a parameter uses seven.
    parts.reserve(9);
    parts.push_back(Part::openBoundary());
    parts.push_back(Part::linebreak());
    if (const auto* parameter = std::get_if<Parameter>(&value_)) {
        parts.push_back(Part::string(dispositionLine(parameter->key)));
        parts.push_back(Part::linebreak());
        // The second break makes the blank line that ends the headers.
        parts.push_back(Part::linebreak());
        parts.push_back(Part::string(parameter->value));
        // This break belongs to the boundary that follows, not to the value.
        parts.push_back(Part::linebreak());
        return parts;
    }
    const auto& file = std::get<Data>(value_);
    std::string disposition = dispositionLine(file.key);
    disposition += "; filename=\"";
    disposition += file.filename;
    disposition += '"';
    parts.push_back(Part::string(std::move(disposition)));
    parts.push_back(Part::linebreak());
    parts.push_back(Part::string("Content-Type: " + file.contentType));
    parts.push_back(Part::linebreak());
    parts.push_back(Part::linebreak());
    // Copied, not moved, so the field can be rendered again.
    parts.push_back(Part::data(file.value));
    parts.push_back(Part::linebreak());
    return parts;
}

// Adds no separators: each field's list already starts with a boundary and ends with a line break.
std::vector<MultipartForm::Part> MultipartFormBuilder::parts(const std::vector<std::vector<Part>>& partLists) {
    std::vector<Part> joined;
    for (const auto& list : partLists) joined.insert(joined.end(), list.begin(), list.end());
    return joined;
}

// The last field's line break puts the closing boundary on its own line. Without parts, the body
// is just the closing boundary and a line break.
MultipartFormBuilder::Bytes MultipartFormBuilder::body(std::vector<Part> parts) {
    parts.push_back(Part::closeBoundary());
    parts.push_back(Part::linebreak());
    return render(parts, MultipartForm::boundary());
}

MultipartFormBuilder::Bytes MultipartFormBuilder::render(const std::vector<Part>& parts, std::string_view boundary) {
    Bytes out;
    for (const auto& part : parts) {
        std::visit(
            [&](const auto& piece) {
                using Piece = std::decay_t<decltype(piece)>;
                if constexpr (std::is_same_v<Piece, Part::String>) {
                    append(out, piece.text);
                } else if constexpr (std::is_same_v<Piece, Part::Data>) {
                    out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
                } else if constexpr (std::is_same_v<Piece, Part::OpenBoundary>) {
                    append(out, "--");
                    append(out, boundary);
                } else if constexpr (std::is_same_v<Piece, Part::Linebreak>) {
                    append(out, "\r\n");
                } else {
                    // CloseBoundary is the one case left here. A new alternative in Part::Case
                    // needs its own branch above, or it would be written as a closing boundary.
                    append(out, "--");
                    append(out, boundary);
                    append(out, "--");
                }
            },
            part.value());
    }
    return out;
}

}  // namespace nvk
