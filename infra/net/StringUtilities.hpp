// Byte-wise text helpers shared by the option, descriptor and configuration parsers (no locale, no Unicode rules).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace norda {

// A copy with A-Z replaced by a-z; every other byte unchanged.
std::string asciiToLower(std::string_view text);
void asciiToLowerInPlace(std::string& text);

// Pieces between separators. A blank as separator also splits at horizontal tabs. Empty pieces
// between separators are kept only with keepEmpty; an empty last piece never is.
std::vector<std::string> splitString(std::string_view text, char separator, bool keepEmpty);

// The pieces with the separator between each two; an empty vector gives the empty text.
std::string joinStrings(const std::vector<std::string>& pieces, std::string_view separator);

// Removes one pair of enclosing single or double quotes (both the same); otherwise a copy.
std::string unquoteString(std::string_view text);

// The text without the leading and trailing bytes that are in the set.
std::string_view trimView(std::string_view text, std::string_view set);
std::string trimCopy(std::string_view text, std::string_view set);
void trimInPlace(std::string& text, std::string_view set);

// The trimmed token from pos to the next separator; pos moves past that separator, or becomes
// std::string::npos when none follows. pos beyond the end throws std::out_of_range.
std::string nextToken(std::string_view text, std::size_t& pos, char separator, std::string_view trimSet);

}
