// Arbitrary bytes as a sealed item file: read as the whole file (almost
// always refused by authentication or its length) and, sealed under the
// loader's own key, as the opened content (the property-list and item
// decoding behind the seal). Neither may crash, hang or leak; a refused
// file is removed by the delete policy.
#include "nvk/AESGCM.h"
#include "nvk/EncryptedObjectLoader.h"
#include "nvk/ItemFileIO.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace sealed_item_fuzz {

struct Entry {
    std::string key;
    std::string text;
    std::vector<std::int64_t> numbers;
    std::optional<nvk::Data> blob;

    std::string id() const { return key; }
    static Entry decode(nvk::Decoder& decoder) {
        auto c = decoder.container();
        return {c.decode<std::string>("id"), c.decode<std::string>("text"),
                c.decode<std::vector<std::int64_t>>("numbers"), c.decodeIfPresent<nvk::Data>("blob")};
    }
    void encode(nvk::Encoder& encoder) const {
        auto c = encoder.container();
        c.encode("id", key);
        c.encode("text", text);
        c.encode("numbers", numbers);
        c.encodeIfPresent("blob", blob);
    }
};

class FixedKeyStore final : public nvk::ObjectLoaderEncryptionKeyStore {
public:
    std::optional<std::string> getEntry(const std::string&) const override { return std::string(32, 'k'); }
    bool setEntry(const std::string&, const std::string&) const override { return true; }
    bool deleteEntry(const std::string&) const override { return true; }
};

// The folder's name is kept in a plain buffer: the removal at exit must not
// depend on a static object that may be destroyed before it runs.
const std::filesystem::path& directory() {
    static char name[4096];
    static const std::filesystem::path path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "nvk-sealed-fuzz-XXXXXX").string();
        if (pattern.size() >= sizeof name || !::mkdtemp(pattern.data())) std::abort();
        pattern.copy(name, pattern.size());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path(name), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return path;
}

}  // namespace sealed_item_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sealed_item_fuzz;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    static const auto loader = nvk::EncryptedObjectLoader<Entry>(
        nvk::URL::fileURL(directory().string(), true), nvk::ObjectLoaderDecodingFailurePolicy::deleteFile(),
        std::make_shared<FixedKeyStore>(), "fuzz-key", false);
    const auto file = directory() / "item.data";
    for (const std::string& content : {bytes, nvk::AESGCM::seal(bytes, nvk::SymmetricKey(std::string(32, 'k')))}) {
        nvk::object_loader::writeItemFile(file, content);
        try {
            (void)loader.loadItem("item");
        } catch (const nvk::Error&) {
        }
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
    return 0;
}
