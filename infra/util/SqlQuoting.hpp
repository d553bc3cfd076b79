// Quoting of texts into the SQL that a session runs on its own behalf: identifiers always in double quotes, strings as literals.
#pragma once

#include <string>
#include <string_view>

namespace norda {

// The text in double quotes with every double quote doubled; a text holding a line feed or a
// carriage return takes the Unicode-escape form U&"..." instead (backslashes and double quotes
// doubled, the two line ends written as \000A and \000D).
std::string quoteSqlIdentifier(std::string_view text);
// The text in single quotes with every single quote doubled; control bytes and backslashes are
// written as escapes (\b \t \n \f \r, a doubled backslash, other control bytes as a backslash
// and their octal value), which makes it an E'...' literal. Other bytes pass unchanged.
std::string quoteSqlStringLiteral(std::string_view text);

}
