/*
 * Writes one line to standard error for the first failure of each class and stays silent
 * afterwards. The class is claimed in a locked set first; the line is built and written outside
 * the lock. All of it runs inside a catch-all, because reportContainedFailure() is noexcept and an
 * escaping exception would end the process.
 */
#include "ContainedFailure.h"

#include "nvk/OSAllocatedUnfairLock.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_set>

namespace nvk::detail {

namespace {

// The classes that have failed, bounded by the classes in the program.
OSAllocatedUnfairLock<std::unordered_set<std::type_index>>& reportedClasses() {
    static auto* reported = new OSAllocatedUnfairLock<std::unordered_set<std::type_index>>();  // never destroyed
    return *reported;
}

std::string readableName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns a buffer from malloc, so free must release it; when it fails, the
    // mangled name is used.
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
}

std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an exception of unknown type";
    }
}

}  // namespace

void reportContainedFailure(std::string_view operation, const std::type_info& type,
                            const std::exception_ptr& failure) noexcept {
    try {
        // emplace() tells whether the class was new, so test and insertion are one step under the
        // lock and two threads failing in the same class write one line.
        const bool isFirst = reportedClasses().withLock([&](auto& reported) { return reported.emplace(type).second; });
        if (!isFirst) return;
        const std::string line = "logging: " + std::string(operation) + " of " + readableName(type) +
                                 " threw (" + describe(failure) + "); its later failures are not reported\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    } catch (...) {
        // Out of memory while reporting: the failure stays contained, unreported.
    }
}

}  // namespace nvk::detail
