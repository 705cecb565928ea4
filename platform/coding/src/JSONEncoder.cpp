/*
 * Turns values into JSON text in two stages: a caller's body fills a tree through an Encoder, then
 * JSONWriter walks that tree recursively and appends to one string. A discarded node marks a value
 * that wrote nothing. The root starts as one, so an untouched root can be told from a written
 * null; object members still discarded are left out, and elsewhere such a node becomes {}.
 */
#include "CodingInternals.h"
#include "nvk/JSONStringLiteral.h"

#include <algorithm>

namespace nvk {

using JSON = nlohmann::json;

namespace {

// Holds references to the formatting and the output string, so both must outlive it;
// JSONEncoder::write makes one for a single call.
class JSONWriter {
public:
    JSONWriter(const OutputFormatting& formatting, std::string& out) : formatting_(formatting), out_(out) {}

    // depth is the indentation level of the line the value starts on: contents go at depth + 1 and
    // the closing bracket returns to depth.
    void write(const JSON& value, std::size_t depth) {
        switch (value.type()) {
            case JSON::value_t::object: writeObject(value, depth); return;
            case JSON::value_t::array: writeArray(value, depth); return;
            case JSON::value_t::string: writeString(value.get_ref<const std::string&>()); return;
            // Members left unwritten are skipped before they get here.
            case JSON::value_t::discarded: out_ += "{}"; return;
            // Numbers, booleans and null have no layout of their own. dump() keeps a double apart
            // from an integer: 1.0 comes out as 1.0, not 1.
            default: out_ += value.dump(); return;
        }
    }

private:
    void newline(std::size_t depth) {
        out_ += '\n';
        out_.append(depth * 2, ' ');
    }

    // The platform writes an empty container on three lines when pretty
    // printing.
    bool writeEmpty(const JSON& value, std::size_t depth, const char* brackets) {
        // An object whose members are all discarded counts as empty, or it would get the layout of
        // a filled one with nothing inside. Array elements are counted even when discarded, since
        // they are written as {}.
        const bool empty = value.is_array() ? value.empty()
                                            : std::none_of(value.begin(), value.end(),
                                                           [](const JSON& member) { return !member.is_discarded(); });
        if (!empty) return false;
        out_ += brackets[0];
        if (formatting_.prettyPrinted) {
            // Ends the bracket's line; newline() then starts another, which leaves a blank line
            // between the brackets.
            out_ += '\n';
            newline(depth);
        }
        out_ += brackets[1];
        return true;
    }

    void writeObject(const JSON& value, std::size_t depth) {
        if (writeEmpty(value, depth, "{}")) return;
        out_ += '{';
        if (formatting_.prettyPrinted) newline(depth + 1);
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            // Skipped before the comma logic, so first stays true until a member is really written
            // and no stray comma appears.
            if (it.value().is_discarded()) continue;
            if (!first) {
                out_ += ',';
                if (formatting_.prettyPrinted) newline(depth + 1);
            }
            first = false;
            writeString(it.key());
            out_ += formatting_.prettyPrinted ? " : " : ":";
            write(it.value(), depth + 1);
        }
        if (formatting_.prettyPrinted) newline(depth);
        out_ += '}';
    }

    void writeArray(const JSON& value, std::size_t depth) {
        if (writeEmpty(value, depth, "[]")) return;
        out_ += '[';
        if (formatting_.prettyPrinted) newline(depth + 1);
        bool first = true;
        for (const auto& element : value) {
            if (!first) {
                out_ += ',';
                if (formatting_.prettyPrinted) newline(depth + 1);
            }
            first = false;
            write(element, depth + 1);
        }
        if (formatting_.prettyPrinted) newline(depth);
        out_ += ']';
    }

    void writeString(const std::string& text) {
        appendJSONStringLiteral(out_, text, !formatting_.withoutEscapingSlashes);
    }

    const OutputFormatting& formatting_;
    std::string& out_;
};

}  // namespace

std::string JSONEncoder::write(const JSON& tree) const {
    std::string out;
    JSONWriter(outputFormatting, out).write(tree, 0);
    return out;
}

JSON JSONEncoder::encodeTreeWith(const std::function<void(Encoder&)>& body) const {
    const detail::EncodingContext context{*this};
    JSON root(JSON::value_t::discarded);
    {
        // The inner block destroys the encoder before root is examined and returned.
        Encoder encoder(root, context, nullptr, std::nullopt, nullptr);
        body(encoder);
    }
    // Still discarded means the body wrote nothing. A member could be left out, but a whole
    // document has no such way out.
    if (root.is_discarded()) {
        throw EncodingError::invalidValue({}, {{}, "Top-level value did not encode any values.", nullptr});
    }
    return root;
}

std::string JSONEncoder::encodeText(const std::function<void(Encoder&)>& body) const {
    return write(encodeTreeWith(body));
}

}  // namespace nvk
