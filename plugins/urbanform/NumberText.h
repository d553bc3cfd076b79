// Numbers as text and back, independent of the process locale: files always carry a decimal point.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace urbanform {

/// Fixed-point text with the given digits after the point, trailing zeros and a trailing point removed
/// (1234.500000000 gives 1234.5, 2.000 gives 2). Refuses values that are not finite.
std::string roundedText(double value, std::int32_t digits);

/// Fixed-point text with exactly one digit after the point (2 gives 2.0), as levels of detail are written.
std::string oneDecimalText(double value);

/// The decimal integer a text begins with (leading white space and a sign allowed).
std::optional<std::int64_t> leadingInteger(const std::string& text);

/// The decimal real a text begins with (leading white space and a sign allowed).
std::optional<double> leadingReal(const std::string& text);

/// A real read from a whole text.
double realFromText(const std::string& text);

}  // namespace urbanform
