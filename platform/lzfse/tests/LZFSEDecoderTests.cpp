#include "nvk/LZFSEDecoder.h"
#include "nvk/LZFSETable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace nvk::lzfse {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes readFile(const std::string& name) {
    std::ifstream in(std::string(NVK_LZFSE_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

const char* const kFixtures[] = {"tiny", "empty-object", "number-value", "array", "bare-string",
                                 "en", "fr", "medium", "large"};

TEST(LZFSEDecoder, FixturesDecodeToTheirJSON) {
    for (const std::string name : kFixtures) {
        const Bytes file = readFile(name + ".json.lzfse");
        const Bytes expected = readFile(name + ".json");
        EXPECT_EQ(decodeTable(file), expected) << name;
    }
}

}  // namespace
}  // namespace nvk::lzfse
