#pragma once

#include <cstdint>
#include <vector>

#include "Block.h"
#include "Output.h"

namespace nvk::lzfse::detail {

// Decodes one "bvx1"/"bvx2" block read by readBlock into `out`.
// `literals` is scratch reused across blocks.
BlockStatus decodeLZFSEBlock(const Block& block, const LZFSEBlockHeader& header, Output& out,
                             std::vector<std::uint8_t>& literals) noexcept;

}  // namespace nvk::lzfse::detail
