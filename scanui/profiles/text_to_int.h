// TextToInt: a wide text to a 32-bit integer, as the standard decimal conversion reads it.
#pragma once

#include <cstdint>
#include <string_view>

namespace oramektwain {

// Each UTF-16 unit is narrowed to one byte (a unit outside ASCII becomes 0xFF, which no number
// continues); the bytes are read in base 10 with leading white space skipped, an optional sign,
// and trailing text ignored. Throws std::invalid_argument for a text without leading digits and
// std::out_of_range for a value outside the 32-bit range.
int32_t TextToInt(std::u16string_view text);

}  // namespace oramektwain
