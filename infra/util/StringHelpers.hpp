// Small text helpers: quoting with an escape character, C-locale upper and lower case, wrapping at separators.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace norda {

// quote + text with escape put before every quote character + quote; the escape itself is not doubled.
std::string quoteString(std::string_view text, char quote, char escape);

// The text with a to z mapped to A to Z; every other byte is unchanged.
std::string toUpper(std::string text);
// The text with A to Z mapped to a to z; every other byte is unchanged.
std::string toLower(std::string text);

// Cuts the text at the first separator that lies width + 1 or more bytes after
// the start of the current piece; the separator is dropped. The rest is the
// last piece, even when empty.
std::vector<std::string> wrapText(std::string_view text, char separator, size_t width);

}
