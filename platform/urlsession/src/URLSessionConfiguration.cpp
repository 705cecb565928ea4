/*
 * Builds the default configuration, adding an extra certificate authority file if the main
 * bundle's info dictionary names one; a relative path is taken from the bundle's resource folder,
 * an absolute one kept as it is.
 */
#include "nvk/URLSessionConfiguration.h"

#include "nvk/Bundle.h"

namespace nvk {

URLSessionConfiguration URLSessionConfiguration::defaultConfiguration() {
    URLSessionConfiguration configuration;
    const auto bundle = Bundle::main();
    if (!bundle) return configuration;
    const auto* value = bundle->objectForInfoDictionaryKey(kExtraCertificateAuthorityFileKey);
    if (!value || !value->string() || value->string()->empty()) return configuration;
    std::filesystem::path path(*value->string());
    if (path.is_relative()) path = bundle->resourcePath() / path;
    configuration.extraCertificateAuthorityFile = std::move(path);
    return configuration;
}

}  // namespace nvk
