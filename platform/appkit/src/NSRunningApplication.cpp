/*
 * Builds a new description of the running process on each call, from its main bundle and process
 * id.
 */
#include "nvk/NSRunningApplication.h"

#include "nvk/Bundle.h"

#include <unistd.h>

namespace nvk {

std::shared_ptr<const NSRunningApplication> NSRunningApplication::current() {
    auto bundle = Bundle::main();
    Description d;
    // The first key with a non-empty string wins. A missing, empty or non-string value moves on to
    // the next key, and if both fail the name keeps its default.
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
        auto* value = bundle->objectForInfoDictionaryKey(key);
        if (auto* name = value ? value->string() : nullptr; name && !name->empty()) {
            d.localizedName = *name;
            break;
        }
    }
    d.bundleIdentifier = bundle->bundleIdentifier();
    d.bundleURL = bundle->bundleURL();
    d.executableURL = bundle->executableURL();
    d.processIdentifier = static_cast<int>(::getpid());
    return std::make_shared<const NSRunningApplication>(std::move(d));
}

}  // namespace nvk
