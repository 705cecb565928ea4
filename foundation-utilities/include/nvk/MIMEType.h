#pragma once
// Media types the system names.

#include <string_view>

namespace nvk::MIMEType {

// The default content type of a file part in a multipart body.
inline constexpr std::string_view octetStream = "application/octet-stream";

}  // namespace nvk::MIMEType
