// Fuzz target for the experimentation client's reading of outside input:
// the initialize answer from the network and the cache stored in user
// defaults (which another process or a damaged file may have written).
// Besides memory safety (ASan/UBSan), it checks that what parses has the
// shape the client relies on: every config and layer value is an object.

#include "nvk/StatsigValues.h"
#include "nvk/StatsigWire.h"

#include "nvk/JSON.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

namespace statsig_wire_fuzz {

void require(bool condition) {
    if (!condition) std::abort();
}

void checkValues(const nvk::StatsigValueSet& values) {
    for (const auto& [name, config] : values.configs) {
        require(config.value && config.value->is_object());
        nvk::DynamicConfig dynamicConfig(name, config.ruleID, config.groupName, config.value, {});
        for (const auto& [key, parameter] : config.value->items()) {
            (void)dynamicConfig.getValue<std::string>(key, "");
            (void)dynamicConfig.getValue<double>(key, 0.0);
            (void)parameter;
        }
    }
    for (const auto& [name, layer] : values.layers) {
        require(layer.value && layer.value->is_object());
        nvk::Layer evaluated(name, layer.ruleID, layer.allocatedExperimentName, layer.value, layer.explicitParameters, {});
        for (const auto& parameter : layer.explicitParameters) (void)evaluated.getValue<bool>(parameter, false);
    }
}

}  // namespace statsig_wire_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace statsig_wire_fuzz;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto values = nvk::parseStatsigValues(text)) checkValues(*values);
    if (auto cache = nvk::parseStatsigCache(std::span<const std::uint8_t>(data, size))) {
        for (const auto& [key, values] : *cache) checkValues(values);
    }
    if (auto entry = nvk::parseStatsigCacheEntry(std::span<const std::uint8_t>(data, size), "user-key")) {
        checkValues(*entry);
    }
    return 0;
}
