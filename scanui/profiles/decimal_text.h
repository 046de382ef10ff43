// Doubles as the XML files hold them, independent of the user's locale.
#pragma once

#include <string>
#include <string_view>

namespace oramektwain {

// Reads a decimal number: leading white space skipped, an optional sign, "." as the decimal
// point, an optional exponent; reading stops at the first character that cannot continue the
// number. A text without a number, or one out of the double's range, gives 0.0.
double ReadDecimal(std::string_view text);

// Up to 15 significant digits with "." as the decimal point; a value that is not finite is
// written as "0", so that the file stays readable.
std::string WriteDecimal(double value);

}  // namespace oramektwain
