/*
 * Converts attributed text run by run, to an NSAttributedString and to and from a coded list. The
 * coded list is flat, with each run's text followed by a keyed container of its attributes, so
 * encode and decode must keep the same alternation. encodeValue writes no type tag; decodeValue
 * recovers the kind from the shape of the stored value, so a change to one needs a matching change
 * to the other. The highlight ID is a string attribute under one fixed name.
 */
#include "nvk/HighlightAttribute.h"

#include "nvk/Decoder.h"
#include "nvk/Encoder.h"

#include "nvk/JSON.h"

namespace nvk {

std::optional<std::string> highlightID(const AttributeContainer& attributes) {
    const AttributeValue* v = attributes.value(kHighlightIDAttributeName);
    // An attribute of this name that holds another kind is treated like a missing one.
    if (!v || !std::holds_alternative<std::string>(*v)) return std::nullopt;
    return std::get<std::string>(*v);
}

void setHighlightID(AttributeContainer& attributes, std::string id) { attributes.set(kHighlightIDAttributeName, std::move(id)); }

NSAttributedString nsAttributedStringFromAttributedString(const AttributedString& text) {
    NSMutableAttributedString out;
    const std::string& all = text.string();
    for (const auto& run : text.runs()) {
        // Run bounds are byte offsets into the whole string: 3 to 7 gives the 4 bytes that start
        // at offset 3.
        std::string_view piece(all.data() + run.range.lowerBound.offset,
                               run.range.upperBound.offset - run.range.lowerBound.offset);
        out.append(NSAttributedString(piece, run.attributes.values()));
    }
    return out;
}

namespace {

void encodeValue(const KeyedEncodingContainer& container, const std::string& key, const AttributeValue& value) {
    if (auto* b = std::get_if<bool>(&value)) {
        container.encode(key, *b);
    } else if (auto* i = std::get_if<std::int64_t>(&value)) {
        container.encode(key, *i);
    } else if (auto* d = std::get_if<double>(&value)) {
        container.encode(key, *d);
    } else if (auto* s = std::get_if<std::string>(&value)) {
        container.encode(key, *s);
    } else if (auto* c = std::get_if<Color>(&value)) {
        // Colors and fonts both become nested containers. decodeValue tells them apart by the
        // "family" key alone, so a color must not gain a key of that name.
        auto nested = container.nestedContainer(key);
        nested.encode("red", c->red);
        nested.encode("green", c->green);
        nested.encode("blue", c->blue);
        nested.encode("alpha", c->alpha);
    } else if (auto* f = std::get_if<RichTextFont>(&value)) {
        auto nested = container.nestedContainer(key);
        nested.encode("family", f->familyName);
        nested.encode("size", f->pointSize);
        nested.encode("traits", static_cast<std::int64_t>(f->symbolicTraits));
        // An unset weight writes no key, and decodeValue turns the absent key back into nullopt.
        if (f->weight) nested.encode("weight", *f->weight);
    }
}

AttributeValue decodeValue(const KeyedDecodingContainer& container, const std::string& key) {
    Decoder d = container.decoder(key);
    SingleValueDecodingContainer single = d.singleValueContainer();
    // The kinds are tried in turn and the first that fits wins. A failed guess is expected here,
    // so its error is cleared before the next try.
    std::optional<DecodingError> error;
    if (auto b = single.tryDecodeBool(error)) return *b;
    error.reset();
    if (auto s = single.tryDecodeString(error)) return *s;
    error.reset();
    // The kind that was written: the integer request would also take 2.0.
    if (!d.json().is_number_float()) {
        if (auto i = single.tryDecodeSigned(INT64_MIN, INT64_MAX, "Int64", error)) return *i;
        error.reset();
    }
    // Reached by floats and by whatever the earlier requests refused; a nested container fails
    // here too and goes on to the keyed reads below.
    if (auto v = single.tryDecodeDouble(error)) return *v;
    KeyedDecodingContainer nested = container.nestedContainer(key);
    if (nested.contains("family")) {
        RichTextFont font{nested.decode<std::string>("family"), nested.decode<double>("size"),
                          static_cast<std::uint32_t>(nested.decode<std::int64_t>("traits")), std::nullopt};
        if (nested.contains("weight")) font.weight = nested.decode<double>("weight");
        return font;
    }
    return Color{nested.decode<double>("red"), nested.decode<double>("green"), nested.decode<double>("blue"),
                 nested.decode<double>("alpha")};
}

}  // namespace

CodableAttributedString CodableAttributedString::decode(Decoder& decoder) {
    UnkeyedDecodingContainer runs = decoder.unkeyedContainer();
    AttributedString out;
    while (!runs.isAtEnd()) {
        std::string text = runs.decode<std::string>();
        // Each pass takes two elements, the text and then its attributes, so isAtEnd is asked only
        // between whole runs.
        KeyedDecodingContainer attributes = runs.nestedContainer();
        AttributeContainer container;
        for (const auto& key : attributes.allKeys()) container.set(key, decodeValue(attributes, key));
        out.append(AttributedString(text, std::move(container)));
    }
    return {std::move(out)};
}

void CodableAttributedString::encode(Encoder& encoder) const {
    UnkeyedEncodingContainer runs = encoder.unkeyedContainer();
    const std::string& all = value.string();
    for (const auto& run : value.runs()) {
        runs.encode(all.substr(run.range.lowerBound.offset, run.range.upperBound.offset - run.range.lowerBound.offset));
        // Requested even for a run without attributes, since decode reads a container after each
        // text.
        KeyedEncodingContainer attributes = runs.nestedContainer();
        for (const auto& [key, v] : run.attributes.values()) encodeValue(attributes, key, v);
    }
}

}  // namespace nvk
