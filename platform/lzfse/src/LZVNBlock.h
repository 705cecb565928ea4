#pragma once

#include "Block.h"
#include "Output.h"

namespace nvk::lzfse::detail {

// Decodes one "bvxn" block read by readBlock into `out`.
BlockStatus decodeLZVNBlock(const Block& block, Output& out) noexcept;

}  // namespace nvk::lzfse::detail
