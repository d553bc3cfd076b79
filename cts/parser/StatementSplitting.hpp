// Cutting an SQL text into its statements with the SQL lexer: at the semicolons outside braces.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace norda::sqlparser {

// The statements of a text, as views into it.
struct StatementSplit {
   // Each holds at least one token; strings, quoted identifiers and comments never split.
   std::vector<std::string_view> statements;
   // At input the lexer cannot read: the text from the start of the statement that holds it to
   // the end; the statements before it are in the list.
   std::optional<std::string_view> unreadable;
};

StatementSplit splitStatements(std::string_view text);

}
