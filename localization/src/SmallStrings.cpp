/*
 * Looks strings up in per-locale compressed tables from the bundle's CompressedStrings folder.
 * Device-language lookups share one table, chosen by walking a chain of locales, kept in
 * deviceLanguageCache_ and published through an atomic pointer so that later lookups take no lock.
 * A lookup for another locale loads that locale's own table into additionalLanguagesCache_, or
 * stores the device table there when the load fails. Where both locks are held, the one of
 * additionalLanguagesCache_ is taken first. configure loads the device table up front and throws
 * when it cannot.
 */
#include "nvk/SmallStrings.h"

#include "CompressedTable.h"
#include "MappedFile.h"
#include "nvk/BundleLocalizations.h"
#include "nvk/LZFSETable.h"
#include "nvk/LocaleFileNames.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace nvk {
namespace {

using SmallStringsError = SmallStrings::Error;

[[noreturn]] void fail(SmallStringsError::Case value) { raise(SmallStringsError{std::move(value)}); }

std::string describeLocales(const std::vector<Locale>& locales) {
    std::string text = "[";
    for (std::size_t i = 0; i < locales.size(); ++i) {
        if (i > 0) text += ", ";
        text += locales[i].identifier();
    }
    return text + "]";
}

std::string describeError(const ErrorPtr& error) { return error ? error->description() : "nil"; }

// The lazy paths print their failure to standard output and go on with a
// fallback table; this is the only diagnostic they give. One write per line
// so that concurrent reports do not interleave.
void reportLoadFailure(const ErrorPtr& error) {
    const std::string line = "Error loading localization: " + describeError(error) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// The platform JSON reader's error: Cocoa domain, code 3840.
ErrorPtr jsonError(std::string message) {
    return std::make_shared<const Error>(std::string(kCocoaErrorDomain), 3840, std::move(message));
}

}  // namespace

struct SmallStrings::StringMap : StringTable {};

std::string SmallStrings::Error::errorDescription() const {
    return std::visit(
        [](const auto& c) -> std::string {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, FileNotFound>) {
                return "fileNotFound(" + c.url.absoluteString() + ")";
            } else if constexpr (std::is_same_v<C, FailedLoadingFile>) {
                return "failedLoadingFile(" + c.url.absoluteString() + ", " + describeError(c.error) + ")";
            } else if constexpr (std::is_same_v<C, FailedParsingJSON>) {
                return "failedParsingJSON(" + describeError(c.error) + ")";
            } else if constexpr (std::is_same_v<C, NoLocalizationsFound>) {
                return "noLocalizationsFound(" + describeLocales(c.locales) + ")";
            } else if constexpr (std::is_same_v<C, CacheAlreadyLoaded>) {
                return "cacheAlreadyLoaded";
            } else if constexpr (std::is_same_v<C, MissingBundleURL>) {
                return "missingBundleURL";
            } else {
                // This branch takes every alternative not named above, so a case added to the
                // variant prints as invalidJSONContent until it gets its own branch.
                return "invalidJSONContent";
            }
        },
        value);
}

// Built on first use, so Bundle::main() is read once here; a different bundle has to come through
// configure.
SmallStrings& SmallStrings::shared() {
    static SmallStrings instance(Bundle::main());
    return instance;
}

SmallStrings::SmallStrings(std::shared_ptr<const Bundle> bundle, DeviceLocalesProvider deviceLocales)
    : deviceLocales_(std::move(deviceLocales)),
      deviceLanguageCache_(std::optional<Cache>{}),
      compressedStringsBundle_(std::move(bundle)) {}

// MARK: Locale resolution

std::string SmallStrings::fileName(const Locale& locale) { return localeFileName(locale); }

// The development language goes last, making it the final fallback. Without a main bundle the list
// is empty, and walkChain then ends in NoLocalizationsFound.
std::vector<Locale> SmallStrings::deviceLocales() {
    std::vector<Locale> locales;
    const auto main = Bundle::main();
    if (!main) return locales;
    for (auto& localization : bundlePreferredLocalizations(*main)) locales.emplace_back(std::move(localization));
    if (auto development = bundleDevelopmentLocalization(*main)) locales.emplace_back(std::move(*development));
    return locales;
}

// Puts each locale's bare language right after it and drops repeats, keeping the first place:
// en-US, en-GB, fr becomes en-US, en, en-GB, fr.
std::vector<Locale> SmallStrings::localeChain(const std::vector<Locale>& locales) {
    std::vector<Locale> chain;
    auto emit = [&chain](const Locale& locale) {
        if (std::find(chain.begin(), chain.end(), locale) == chain.end()) chain.push_back(locale);
    };
    for (const auto& locale : locales) {
        const auto language = locale.languageCode();
        emit(locale);
        if (!language) continue;
        const Locale languageOnly(*language);
        if (languageOnly.identifier() != locale.identifier()) emit(languageOnly);
    }
    return chain;
}

// MARK: Reading one table

std::vector<std::uint8_t> SmallStrings::decompress(std::span<const std::uint8_t> file) {
    const auto table = lzfse::decodeTable(file);
    return {table.begin(), table.end()};
}

URL SmallStrings::fileURL(const std::string& name, const Bundle* bundle) {
    if (!bundle || bundle->resourcePath().empty()) fail(Error::MissingBundleURL{});
    const auto folder = bundle->resourcePath() / "CompressedStrings";
    // A name that is no plain language tag ("..", "/", NUL) names no table
    // and is never joined into a path.
    if (!isPlainLanguageTag(name)) fail(Error::FileNotFound{URL::fileURL(folder.string(), true)});
    const auto path = folder / (name + ".json.lzfse");
    const URL url = URL::fileURL(path.string());
    std::error_code error;
    // The error_code form of exists returns false instead of throwing, so a path that cannot be
    // examined also counts as FileNotFound, the one error walkChain steps over.
    if (!std::filesystem::exists(path, error)) fail(Error::FileNotFound{url});
    return url;
}

SmallStrings::Cache SmallStrings::loadCache(const Locale& locale, const Bundle* bundle) {
    const std::string name = fileName(locale);
    const URL url = fileURL(name, bundle);

    // Declared outside the try block because the mapped bytes must stay alive until parsing is
    // done.
    std::optional<MappedFile> file;
    try {
        file.emplace(std::filesystem::path(url.path()));
    } catch (...) {
        // A file that disappears after fileURL found it ends up here as FailedLoadingFile, not as
        // FileNotFound.
        fail(Error::FailedLoadingFile{url, toError(std::current_exception())});
    }
    auto parsed = parseCompressedTable(file->bytes());
    if (const auto* failure = std::get_if<StringTableFailure>(&parsed)) {
        if (failure->kind == StringTableFailure::Kind::invalidJSONContent) fail(Error::InvalidJSONContent{});
        fail(Error::FailedParsingJSON{jsonError(failure->message)});
    }
    // The identifier stored is the table's file name, not the locale's own identifier;
    // stringForLocale compares against that same form.
    return Cache{std::make_shared<const StringMap>(StringMap{std::get<StringTable>(std::move(parsed))}), name};
}

// Returns the first table in chain order that loads. Later locales are still loaded and their
// tables discarded, so a damaged table anywhere in the chain makes the whole walk throw.
SmallStrings::Cache SmallStrings::walkChain(const std::vector<Locale>& chain, const Bundle* bundle) {
    std::optional<Cache> first;
    for (const auto& locale : chain) {
        try {
            Cache cache = loadCache(locale, bundle);
            if (!first) first = std::move(cache);
        } catch (const TypedError<Error>& error) {
            // Only a missing file moves on to the next locale; a table that exists but cannot be
            // read or parsed ends the walk.
            if (!std::holds_alternative<Error::FileNotFound>(error.payload().value)) throw;
        }
    }
    // An empty first table counts as none found, and later tables do not take its place.
    if (!first || first->strings->empty()) fail(Error::NoLocalizationsFound{chain});
    return std::move(*first);
}

// MARK: Configuration and lookups

std::shared_ptr<const Bundle> SmallStrings::currentBundle() const { return compressedStringsBundle_.value(); }

// Has to run before the first device-language lookup, because a table that is already cached, even
// the empty fallback, makes it throw CacheAlreadyLoaded.
SmallStrings::Configuration SmallStrings::configure(std::shared_ptr<const Bundle> bundle) {
    auto chain = localeChain(deviceLocales_());
    compressedStringsBundle_.exchange(bundle);
    return deviceLanguageCache_.withLock([&](std::optional<Cache>& state) {
        if (state) fail(Error::CacheAlreadyLoaded{});
        // Loaded into a local first, so a throwing walk leaves the state empty and configure can
        // be called again.
        Cache table = walkChain(chain, bundle.get());
        state = std::move(table);
        // Stored only after the state is complete; the release pairs with the acquire loads, so a
        // reader that sees the pointer sees the whole table. The pointer stays good because a
        // filled state is not replaced afterwards.
        publishedDeviceTable_.store(&*state, std::memory_order_release);
        return Configuration{std::move(chain), state->localeIdentifier};
    });
}

// Must be called with the lock of deviceLanguageCache_ held. The locales count only for the call
// that fills the state; later calls get the cached table whatever they pass.
const SmallStrings::Cache& SmallStrings::deviceTable(std::optional<Cache>& state, const std::vector<Locale>* locales) {
    if (state) return *state;
    const auto chain = localeChain(locales ? *locales : deviceLocales_());
    try {
        state = walkChain(chain, currentBundle().get());
    } catch (...) {
        reportLoadFailure(toError(std::current_exception()));
        // The empty table is cached like a real one, so the failure is printed once, loading is
        // not tried again, and lookups return their defaults.
        state = Cache{std::make_shared<const StringMap>(), Locale::current().identifier()};
    }
    publishedDeviceTable_.store(&*state, std::memory_order_release);
    return *state;
}

// Two threads may both find no published table, but deviceTable checks the state again under the
// lock, so only the first one loads it.
const SmallStrings::Cache& SmallStrings::deviceTableLocked(const std::vector<Locale>* locales) {
    if (const Cache* published = publishedDeviceTable_.load(std::memory_order_acquire)) return *published;
    return deviceLanguageCache_.withLock(
        [&](std::optional<Cache>& state) -> const Cache& { return deviceTable(state, locales); });
}

// An absent key gives the default, or the key itself when no default was passed. An empty default
// counts as passed and gives empty text.
SmallStrings::Lookup SmallStrings::lookUp(const Cache& cache, std::string_view key,
                                          std::optional<std::string_view> defaultValue) {
    if (auto found = cache.strings->find(key); found != cache.strings->end()) {
        return {found->second, cache.localeIdentifier};
    }
    return {std::string(defaultValue.value_or(key)), cache.localeIdentifier};
}

SmallStrings::Lookup SmallStrings::string(std::string_view key, std::optional<std::string_view> defaultValue,
                                          const std::vector<Locale>* locales) {
    return lookUp(deviceTableLocked(locales), key, defaultValue);
}

SmallStrings::Lookup SmallStrings::stringForLocale(std::string_view key, std::optional<std::string_view> defaultValue,
                                                   const Locale& locale) {
    const std::string name = fileName(locale);
    // When the device table already belongs to this file name, it is used directly, which avoids
    // the lock and a second copy of the table.
    if (const Cache* device = publishedDeviceTable_.load(std::memory_order_acquire);
        device && device->localeIdentifier == name) {
        return lookUp(*device, key, defaultValue);
    }
    // Loading happens under the lock, so threads asking for the same locale load it once, while
    // lookups of other additional locales wait. The result is returned by value, so the search
    // itself runs after the lock is released.
    const Cache table = additionalLanguagesCache_.withLock([&](MemoryCache<std::string, Cache>& cache) -> Cache {
        if (auto hit = cache.value(name)) return std::move(*hit);
        std::optional<Cache> loaded;
        try {
            Cache candidate = loadCache(locale, currentBundle().get());
            // Thrown inside the try block on purpose: the handler below reports it, and the
            // fallback then applies as for a failed load.
            if (candidate.strings->empty()) fail(Error::NoLocalizationsFound{{locale}});
            loaded = std::move(candidate);
        } catch (const TypedError<Error>& error) {
            const bool missing = std::holds_alternative<Error::FileNotFound>(error.payload().value);
            reportLoadFailure(missing ? makeError(Error{Error::NoLocalizationsFound{{locale}}}) : error.clone());
        } catch (...) {
            reportLoadFailure(toError(std::current_exception()));
        }
        if (!loaded) {
            const std::vector<Locale> only{locale};
            // Takes the device lock while holding the additional-languages lock; taking them in
            // the opposite order elsewhere could deadlock. If no device table exists yet, the walk
            // uses this locale's chain and its result becomes the device table.
            loaded = deviceLanguageCache_.withLock(
                [&](std::optional<Cache>& state) -> Cache { return deviceTable(state, &only); });
        }
        // A fallback is stored under the requested name too, so a failing locale is neither loaded
        // nor reported again while the entry stays cached.
        cache.setValue(*loaded, name);
        return std::move(*loaded);
    });
    return lookUp(table, key, defaultValue);
}

}  // namespace nvk
