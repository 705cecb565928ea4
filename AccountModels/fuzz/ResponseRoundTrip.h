#pragma once
// What both response fuzz targets check of one input: the API decoder
// accepts it or throws the coding layer's error; an accepted value encodes
// with the API encoder and that text decodes again; written with the
// coding keys unchanged and dates as seconds since 1970 it decodes to an
// equal value (ISO 8601 members are decoded as their milliseconds, all that
// their text holds); and the value survives its cache coder's round trip once
// the cache form's own precision has been applied (property-list dates
// keep microseconds, ISO 8601 dates milliseconds), so a second round trip
// changes nothing.

#include <cstddef>
#include <cstdint>

namespace nvk::fuzz {

// Abort on a broken promise; return for anything else.
void checkStatusResponse(const std::uint8_t* data, std::size_t size);
void checkSettingsResponse(const std::uint8_t* data, std::size_t size);

}  // namespace nvk::fuzz
