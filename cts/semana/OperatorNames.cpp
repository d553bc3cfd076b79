// The table of operators written by name, filled before any statement is analysed and only read afterwards.
#include "cts/semana/OperatorNames.hpp"

#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"

#include <unordered_map>

namespace norda {

namespace {

// Reduces an operator's parse node to plain text with getOperatorName, and maps such text to its
// code with lookupOperatorName, which reads this table. The match is on the whole text, so a
// schema left in front of the operator finds nothing. Two spellings may share one code, as <> and
// != do. The keys are views of string literals, which outlive the table.
const std::unordered_map<std::string_view, OperatorCode> operatorNameTable = {{"+", OperatorCode::Plus}, {"-", OperatorCode::Minus},
   {"*", OperatorCode::Mul}, {"/", OperatorCode::Div}, {"%", OperatorCode::Mod}, {"^", OperatorCode::Power}, {"|/", OperatorCode::SquareRoot},
   {"||/", OperatorCode::CubeRoot}, {"!!", OperatorCode::PrefixFactorial}, {"!", OperatorCode::Factorial}, {"<", OperatorCode::Less},
   {"<=", OperatorCode::LessOrEqual}, {"=", OperatorCode::Equal}, {"<>", OperatorCode::NotEqual}, {"!=", OperatorCode::NotEqual},
   {"@", OperatorCode::Abs}, {">", OperatorCode::Greater}, {">=", OperatorCode::GreaterOrEqual}, {"|", OperatorCode::BitOr},
   {"&", OperatorCode::BitAnd}, {"#", OperatorCode::BitXor}, {"<<", OperatorCode::ShiftLeft}, {">>", OperatorCode::ShiftRight},
   {"||", OperatorCode::Concat}, {"~", OperatorCode::RegexFind}, {"~*", OperatorCode::RegexFindInsensitive}, {"!~", OperatorCode::NotRegexFind},
   {"!~*", OperatorCode::NotRegexFindInsensitive}, {"->", OperatorCode::Traverse}, {"->>", OperatorCode::TraverseDeref},
   {"~~", OperatorCode::Like}, {"~~*", OperatorCode::ILike}, {"!~~", OperatorCode::NotLike}, {"!~~*", OperatorCode::NotILike}};

}

std::optional<OperatorCode> lookupOperatorName(std::string_view text) {
   auto found = operatorNameTable.find(text);
   if (found == operatorNameTable.end()) return std::nullopt;
   return found->second;
}

std::string getOperatorName(const sqlparser::Node& node) {
   std::string text;
   if (node.is(astql::ListEntry::kind)) {
      // The dot is added only once text holds something, so the parts pg_catalog and + give
      // pg_catalog.+ without a leading dot.
      for (const std::string& part : ASTHelper::getStringList(&node)) text += (text.empty() ? "" : ".") + part;
   } else {
      text = ASTHelper::getText(&node);
   }
   constexpr std::string_view prefix = "pg_catalog.";
   // The prefix has 11 characters, hence the bound of 10. pg_catalog.+ becomes +, while another
   // schema's name stays in the text.
   if (text.size() > 10 && text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
   return text;
}

}
