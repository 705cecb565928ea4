/*
 * Reads the trailer and offset table of a binary property list, then walks its objects depth first
 * from the root, on an explicit stack so that nesting uses no call stack. An object goes from
 * unseen to open to done: enter reads it and starts its totals, run follows its references, and
 * finish closes the totals and adds them to the container on top of the stack. Meeting a done
 * object again only adds its stored totals. The first problem comes back as a non-empty string and
 * ends the walk.
 */
#include "BinaryPropertyListGraph.h"

#include <vector>

namespace nvk::detail {
namespace binary_property_list_graph {

constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kTrailerBytes = 32;

// The widths the writers use (the converter's own writer uses three bytes
// too); the converter reads the others in its own way, so a walk reading
// them differently could miss what it builds.
bool usualWidth(std::uint64_t width) { return width == 1 || width == 2 || width == 4 || width == 8; }
bool usualTableWidth(std::uint64_t width) { return usualWidth(width) || width == 3; }

// Does no bounds check, so callers must first establish that at + width lies within bytes. The
// bytes 01 02 read at width 2 give 258.
std::uint64_t bigEndian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// Counts the object itself plus what has been added from its children so far; final only once its
// state is done.
struct Totals {
    std::uint64_t values = 0;
    std::uint64_t payloadBytes = 0;
};

// One object of the table: a container's references, or a leaf's payload.
struct Object {
    std::size_t references = 0;  // where the references start
    std::uint64_t referenceCount = 0;
    bool container = false;
    std::uint64_t payloadBytes = 0;
};

class Walk {
public:
    Walk(std::string_view bytes, const BinaryPropertyListLimits& limits) : bytes_(bytes), limits_(limits) {}

    std::string run() {
        if (bytes_.size() < kHeaderBytes + kTrailerBytes) return "too short";
        const std::size_t trailer = bytes_.size() - kTrailerBytes;
        offsetWidth_ = static_cast<std::uint8_t>(bytes_[trailer + 6]);
        referenceWidth_ = static_cast<std::uint8_t>(bytes_[trailer + 7]);
        objectCount_ = bigEndian(bytes_, trailer + 8, 8);
        const std::uint64_t root = bigEndian(bytes_, trailer + 16, 8);
        tableOffset_ = bigEndian(bytes_, trailer + 24, 8);
        if (!usualTableWidth(offsetWidth_) || !usualTableWidth(referenceWidth_)) return "unusual integer width";
        // The order matters: the widths are checked before dividing by one, and tableOffset_
        // before it is subtracted from trailer. Dividing avoids a product that could wrap, and
        // bounds the two vectors below by the input's size.
        if (tableOffset_ < kHeaderBytes || tableOffset_ > trailer || objectCount_ == 0 ||
            objectCount_ > (trailer - tableOffset_) / offsetWidth_ || root >= objectCount_) {
            return "object table out of range";
        }
        state_.assign(objectCount_, State::unseen);
        totals_.assign(objectCount_, Totals{});
        if (auto problem = enter(root); !problem.empty()) return problem;
        while (!stack_.empty()) {
            Frame& frame = stack_.back();
            // An empty container has next equal to end from the start, so it finishes with a value
            // count of 1.
            if (frame.next == frame.end) {
                const std::uint64_t done = frame.index;
                stack_.pop_back();
                if (auto problem = finish(done); !problem.empty()) return problem;
                continue;
            }
            const std::uint64_t child = bigEndian(bytes_, frame.next, referenceWidth_);
            // Advanced before enter, which may push onto stack_ and leave this reference dangling.
            frame.next += referenceWidth_;
            if (child >= objectCount_) return "reference out of range";
            if (state_[child] == State::open) return "reference cycle";
            // With a leaf of 1 value, an array naming it twice totals 3, and an array naming that
            // one twice totals 1 + 3 + 3 = 7.
            if (state_[child] == State::done) {
                if (auto problem = add(frame.index, totals_[child]); !problem.empty()) return problem;
            } else if (auto problem = enter(child); !problem.empty()) {
                return problem;
            }
        }
        return {};
    }

private:
    enum class State : std::uint8_t { unseen, open, done };
    // next and end are byte positions in bytes_, a whole number of reference widths apart, so next
    // lands exactly on end.
    struct Frame {
        std::uint64_t index;
        std::size_t next;
        std::size_t end;
    };

    // A leaf finishes at once and never goes on the stack, so the depth limit applies to
    // containers alone: a depth of 0 still admits a leaf as root.
    std::string enter(std::uint64_t index) {
        Object object;
        if (auto problem = read(index, object); !problem.empty()) return problem;
        state_[index] = State::open;
        totals_[index] = Totals{1, object.payloadBytes};
        if (!object.container) return finish(index);
        if (stack_.size() >= limits_.depth) return "nested too deeply";
        stack_.push_back(Frame{index, object.references,
                               object.references + static_cast<std::size_t>(object.referenceCount) * referenceWidth_});
        return {};
    }

    // The object's totals are complete: it counts into its parent.
    std::string finish(std::uint64_t index) {
        state_[index] = State::done;
        if (totals_[index].values > limits_.values || totals_[index].payloadBytes > limits_.payloadBytes) {
            return "too many values once shared references are expanded";
        }
        // A finished container must already be popped, so that back() is its parent; the root
        // finds the stack empty and adds to nothing.
        return stack_.empty() ? std::string() : add(stack_.back().index, totals_[index]);
    }

    // Both sides are within the limits, so the sums cannot overflow.
    std::string add(std::uint64_t parent, const Totals& child) {
        Totals& totals = totals_[parent];
        totals.values += child.values;
        totals.payloadBytes += child.payloadBytes;
        if (totals.values > limits_.values || totals.payloadBytes > limits_.payloadBytes) {
            return "too many values once shared references are expanded";
        }
        return {};
    }

    std::string read(std::uint64_t index, Object& object) const {
        const std::uint64_t offset = bigEndian(bytes_, tableOffset_ + index * offsetWidth_, offsetWidth_);
        if (offset < kHeaderBytes || offset >= tableOffset_) return "object offset out of range";
        std::size_t at = static_cast<std::size_t>(offset);
        const auto marker = static_cast<std::uint8_t>(bytes_[at++]);
        const unsigned type = marker >> 4;
        const bool sized = type == 0x4 || type == 0x5 || type == 0x6 || type == 0x7 || type == 0xA || type == 0xC ||
                           type == 0xD;
        // Keeps the default Object: no payload, though enter still counts it as one value.
        if (!sized) return {};  // a fixed-size scalar
        std::uint64_t count = marker & 0xF;
        if (count == 0xF) {  // the count follows as an integer object
            if (at >= tableOffset_) return "object count out of range";
            const auto countMarker = static_cast<std::uint8_t>(bytes_[at++]);
            // Marker 5F followed by 11 01 00 gives width 1 << 1 = 2 and a count of 256.
            const std::size_t width = std::size_t{1} << (countMarker & 0xF);
            if ((countMarker >> 4) != 0x1 || !usualWidth(width)) return "object count is not an integer";
            if (width > tableOffset_ - at) return "object count out of range";
            count = bigEndian(bytes_, at, width);
            at += width;
        }
        if (type == 0x4 || type == 0x5 || type == 0x7) {
            object.payloadBytes = count;
        } else if (type == 0x6) {
            // UTF-16 units become up to three bytes of UTF-8 each.
            object.payloadBytes = count > limits_.payloadBytes ? count : count * 3;
        } else {
            const std::uint64_t references = type == 0xD ? count * 2 : count;
            // With 10 bytes left and 2-byte references, 5 fit, hence 2 pairs for type 0xD. Passing
            // this also rules out a wrapped count * 2 and keeps run's later reads in range.
            if (count > (tableOffset_ - at) / referenceWidth_ / (type == 0xD ? 2 : 1)) {
                return "container out of range";
            }
            object.container = true;
            object.references = at;
            object.referenceCount = references;
        }
        return {};
    }

    std::string_view bytes_;
    const BinaryPropertyListLimits& limits_;
    std::size_t offsetWidth_ = 0;
    std::size_t referenceWidth_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t tableOffset_ = 0;
    std::vector<State> state_;
    std::vector<Totals> totals_;
    std::vector<Frame> stack_;
};

}  // namespace binary_property_list_graph

// The Walk keeps only a view and a reference to these arguments and lives just for this call.
std::string checkBinaryPropertyListSize(std::string_view bytes, const BinaryPropertyListLimits& limits) {
    return binary_property_list_graph::Walk(bytes, limits).run();
}

}  // namespace nvk::detail
