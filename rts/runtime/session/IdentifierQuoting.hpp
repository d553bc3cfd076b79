// Quoting of names as SQL identifiers for the run time. The lexer, which decides what reads back
// as one identifier, lies above the run time and installs its quoting at start-up.
#pragma once

#include <string>
#include <string_view>

namespace norda {

// The text unchanged when the lexer reads it back as exactly that one identifier, else the text
// in double quotes with every double quote doubled.
using IdentifierQuoter = std::string (*)(std::string_view text);

// Installed once by the program's start-up, before any session shows a value.
void installIdentifierQuoter(IdentifierQuoter quoter) noexcept;
// Through the installed quoter; XX000 when none is installed.
std::string quoteIdentifierIfNeeded(std::string_view text);

}
