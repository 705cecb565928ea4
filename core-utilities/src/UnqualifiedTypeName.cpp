/*
 * Demangles a type's name through the C++ ABI and strips namespace qualifiers, also inside
 * template arguments.
 */
#include "nvk/UnqualifiedTypeName.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace nvk::detail {

std::string unqualifiedDemangledName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string full = (status == 0 && demangled) ? demangled.get() : type.name();
    constexpr std::string_view anonymous = "(anonymous namespace)::";
    // Must go before the scan below, which cuts back only over identifier characters and would
    // leave the parentheses behind.
    for (auto at = full.find(anonymous); at != std::string::npos; at = full.find(anonymous)) {
        full.erase(at, anonymous.size());
    }

    // Drop every qualifier: an identifier followed by "::" is removed, so
    // "nvk::detail::Box<std::string>" becomes "Box<string>".
    std::string out;
    out.reserve(full.size());
    std::size_t tokenStart = 0;
    for (std::size_t i = 0; i < full.size(); ++i) {
        const char c = full[i];
        if (c == ':' && i + 1 < full.size() && full[i + 1] == ':') {
            // tokenStart is the output length after the last non-identifier character: at "::" in
            // "Box<std::string>" it is 4, so "Box<std" shrinks to "Box<".
            out.resize(tokenStart);
            ++i;
            continue;
        }
        const bool identifier = (c == '_') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9');
        out += c;
        if (!identifier) tokenStart = out.size();
    }
    return out;
}

}  // namespace nvk::detail
