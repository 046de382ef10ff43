// The bridge's UTF-8 conversions. Both return the count of the output including its terminator;
// an empty input leaves the output as it was and returns 0.
#pragma once

#include <string>
#include <string_view>

namespace oramektwain {

int WideToUtf8(std::u16string_view wide, std::string& utf8);
int Utf8ToWide(std::string_view utf8, std::u16string& wide);

}  // namespace oramektwain
