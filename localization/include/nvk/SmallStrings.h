#pragma once
// The process-wide loader and cache of the compressed string tables.
//
// A table for file name N lies at <bundle resources>/CompressedStrings/
// N.json.lzfse: an 8-byte little-endian decompressed size, then an LZFSE
// stream of a JSON object whose values are all strings. SmallStrings keeps
// one device-language table, chosen once from the user's preferred
// localizations, and a cache of further tables loaded for explicitly
// requested locales. Lookups never fail: a missing table or key gives the
// caller's default, else the key itself.
//
// Threads: every member may be called from any thread. Three independent,
// non-recursive locks guard the additional-tables cache, the device table
// and the bundle, always taken in that order; the bundle lock is held only
// to read or swap the bundle. A table's first load (file read,
// decompression, JSON parsing) runs under the lock of the cache it fills,
// so concurrent first lookups wait and each table loads once. Load
// failures on the lazy paths are printed to standard output as
// "Error loading localization: " and the error, and lookups go on with a
// fallback table.
//
// Cost: once the device table is loaded, string() is one atomic load and
// one hash lookup (the table is immutable and never replaced after it is
// stored), plus copying out the value. stringForLocale() adds one lock and
// one cache lookup.

#include "nvk/Bundle.h"
#include "nvk/Error.h"
#include "nvk/Locale.h"
#include "nvk/MemoryCache.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/URL.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nvk {

class SmallStrings {
public:
    // The loader's failures, thrown as TypedError<SmallStrings::Error>; the
    // code is the case index.
    struct Error {
        struct FileNotFound { URL url; };
        struct FailedLoadingFile { URL url; ErrorPtr error; };
        struct FailedParsingJSON { ErrorPtr error; };
        struct NoLocalizationsFound { std::vector<Locale> locales; };
        struct CacheAlreadyLoaded {};
        struct MissingBundleURL {};
        struct InvalidJSONContent {};
        using Case = std::variant<FileNotFound, FailedLoadingFile, FailedParsingJSON, NoLocalizationsFound,
                                  CacheAlreadyLoaded, MissingBundleURL, InvalidJSONContent>;

        static constexpr std::string_view errorDomain = "Localization.SmallStrings.Error";
        Case value;
        std::int64_t errorCode() const { return static_cast<std::int64_t>(value.index()); }
        // The case name followed by its payload: "fileNotFound(file:///…)".
        std::string errorDescription() const;
    };

    struct Lookup {
        std::string value;
        std::string localeIdentifier;  // of the table that answered
    };

    struct Configuration {
        std::vector<Locale> localeChain;  // the chain that was tried
        std::string localeIdentifier;     // of the table that was loaded
    };

    using DeviceLocalesProvider = std::function<std::vector<Locale>()>;

    // The process-wide instance, created on first access over the main
    // bundle and the device locales of the main bundle.
    static SmallStrings& shared();

    explicit SmallStrings(std::shared_ptr<const Bundle> bundle,
                          DeviceLocalesProvider deviceLocales = &SmallStrings::deviceLocales);
    SmallStrings(const SmallStrings&) = delete;
    SmallStrings& operator=(const SmallStrings&) = delete;

    // Stores the bundle, then loads the device-language table from it.
    // Throws TypedError<SmallStrings::Error>; the bundle is replaced even
    // when it throws cacheAlreadyLoaded.
    Configuration configure(std::shared_ptr<const Bundle> bundle);

    // Device-language lookup; loads the device table on first use, from the
    // chain of `locales` when given, else of the device locales.
    Lookup string(std::string_view key, std::optional<std::string_view> defaultValue = std::nullopt,
                  const std::vector<Locale>* locales = nullptr);

    // Lookup in the table of one explicit locale, cached per file name. A
    // locale whose identifier is not a plain language tag (see
    // isPlainLanguageTag) names no table: it is a miss, and no path is made
    // from it.
    Lookup stringForLocale(std::string_view key, std::optional<std::string_view> defaultValue, const Locale& locale);

    // Locale resolution.
    static std::string fileName(const Locale& locale);
    static std::vector<Locale> deviceLocales();
    static std::vector<Locale> localeChain(const std::vector<Locale>& locales);

    // The decoded body of a table file: empty when the size word is
    // negative or above 256 MiB, or when decoding fails (the table then
    // fails as failedParsingJSON); cut at the size word when the stream
    // holds more.
    static std::vector<std::uint8_t> decompress(std::span<const std::uint8_t> file);

private:
    // One table's strings, key to text (defined with the parser, which
    // builds it).
    struct StringMap;

    struct Cache {
        std::shared_ptr<const StringMap> strings;
        std::string localeIdentifier;
    };

    static Cache loadCache(const Locale& locale, const Bundle* bundle);
    static URL fileURL(const std::string& name, const Bundle* bundle);
    static Cache walkChain(const std::vector<Locale>& chain, const Bundle* bundle);
    static Lookup lookUp(const Cache& cache, std::string_view key, std::optional<std::string_view> defaultValue);

    std::shared_ptr<const Bundle> currentBundle() const;
    // Needs the device-table lock held (state is its guarded value).
    const Cache& deviceTable(std::optional<Cache>& state, const std::vector<Locale>* locales);
    const Cache& deviceTableLocked(const std::vector<Locale>* locales);

    DeviceLocalesProvider deviceLocales_;
    OSAllocatedUnfairLock<MemoryCache<std::string, Cache>> additionalLanguagesCache_;
    OSAllocatedUnfairLock<std::optional<Cache>> deviceLanguageCache_;
    OSAllocatedUnfairLock<std::shared_ptr<const Bundle>> compressedStringsBundle_;
    // The device table once stored; it is never replaced, so readers use it
    // without the lock.
    std::atomic<const Cache*> publishedDeviceTable_{nullptr};
};

}  // namespace nvk
