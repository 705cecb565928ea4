#pragma once
// gzip members (RFC 1952) on zlib, for telemetry bodies sent with
// "Content-Encoding: gzip".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

// One gzip member holding data, at zlib's default level.
std::string gzipCompress(std::string_view data);

// The data of a gzip stream; none when it is not gzip, is cut short, or
// would expand past maxSize (a bound against compression bombs).
std::optional<std::string> gzipDecompress(std::string_view compressed, std::size_t maxSize = 64u << 20);

}  // namespace nvk
