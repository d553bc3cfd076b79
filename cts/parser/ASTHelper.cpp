// Reading values out of parse-tree nodes for semantic analysis, the statement compiler and DDL compilation.
#include "cts/parser/ASTHelper.hpp"

#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/SQLLexer.hpp"
#include "cts/parser/TokenText.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <string_view>

namespace norda {

namespace {

constexpr const char* modulePath = "cts/parser/ASTHelper";
// Both limits are counted in source bytes, not decoded characters, and a length equal to the limit
// still passes. 0x100000 is 1048576 bytes; function bodies get 0x4000000, which is 67108864.
constexpr size_t maxLiteralLength = 0x100000;
constexpr size_t maxFunctionBodyLength = 0x4000000;
// Nineteen digits are at most 9999999999999999999, which is below the uint64_t maximum of
// 18446744073709551615, so the accumulation in parseUnsigned cannot wrap.
constexpr unsigned maxSignificantDigits = 19;

using sqlparser::Node;

// Reports errors in the user's SQL under SQLSTATE 42601, whereas throwInvalidAST reports a tree of
// unexpected shape as an internal error. Being noreturn, it lets functions such as
// getBooleanOption end without a return value.
template <class... Args>
[[noreturn]] void throwSyntaxError(const char* message, const Args&... args) {
   throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, message, args...));
}

// Measures the raw source range of the node, so quotes and escapes count too, and no decoding is
// needed before a length check.
size_t sourceLength(const Node* node) { return static_cast<size_t>(node->end - node->begin); }

void checkLiteralLength(const Node* node) {
   if (sourceLength(node) > maxLiteralLength) throwSyntaxError("literal exceeds max literal length");
}

// Accepts a missing node only to reject it, so callers can pass a child straight in and
// dereference the result.
const Node* checkToken(const Node* node) {
   if (!node || !node->isToken()) ASTHelper::throwInvalidAST();
   return node;
}

bool isIdentifierForm(const Node* token) {
   auto form = static_cast<SQLLexer::TextForm>(token->textForm());
   return form == SQLLexer::TextForm::Word || form == SQLLexer::TextForm::QuotedIdentifier ||
          form == SQLLexer::TextForm::UnicodeIdentifier;
}

// The unsigned value of a decimal text of at most 19 significant digits after leading zeros.
uint64_t parseUnsigned(const std::string& text) {
   auto invalid = [&]() { throwSyntaxError("invalid integer constant '{0}'", text); };
   if (text.empty()) invalid();
   // Leading zeros are skipped before digits are counted: "007" starts at index 2 and gives 7,
   // while a text of zeros only finds no other character and returns 0.
   size_t at = text.find_first_not_of('0');
   if (at == std::string::npos) return 0;
   uint64_t value = 0;
   for (unsigned digits = 0; at < text.size(); ++at, ++digits) {
      char c = text[at];
      // The digit count is tested before the multiplication, so a twentieth significant digit is
      // refused whatever its value. Signs, blanks and decimal points fail here as well.
      if (c < '0' || c > '9' || digits == maxSignificantDigits) invalid();
      value = value * 10 + static_cast<uint64_t>(c - '0');
   }
   return value;
}

bool isBlank(char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

// Folds only ASCII letters, and only those of the first argument, so the word to compare with must
// be given in lower case.
bool equalsIgnoringCase(std::string_view text, std::string_view word) {
   if (text.size() != word.size()) return false;
   for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != word[i]) return false;
   }
   return true;
}

// The parts so far, as QualifiedName::toString shows them.
std::string quotedParts(const std::vector<std::string>& parts) {
   std::string out;
   for (const std::string& part : parts) {
      if (!out.empty()) out += '.';
      // Each part is wrapped as a name without database or schema, so that toString formats it
      // alone and the dots come from this loop.
      out += QualifiedName("", "", part, nullptr, nullptr).toString();
   }
   return out;
}

// The name's first part and its '.name' steps; a modifier element that is not a step raises through fail.
template <class Fail>
QualifiedName readDottedName(const Node* node, uint32_t nameField, uint32_t modifierField, ASTHelper::NameKind kind,
   Fail fail) {
   // The name child is not checked here; getLiteralText on the next line raises for a null one, so
   // it has to run before first->end is read.
   const Node* first = node->child(nameField);
   std::vector<std::string> parts{ASTHelper::getLiteralText(first)};
   const char* end = first->end;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, node->child(modifierField)); iterator.entry; ASTHelper::listNext(iterator)) {
      const Node* step = ASTHelper::listValue(iterator);
      // The fail callback must throw, because the step is dereferenced right after it. It receives
      // the parts read so far, which lets getFunctionName say where the name broke off.
      if (!step || !step->is(astql::Indirection::kind) || step->variant() != astql::Indirection::Step) fail(parts);
      const Node* value = step->child(astql::Indirection::value);
      parts.push_back(ASTHelper::getLiteralText(value));
      // The end moves along with each step, so the resulting name spans the source from its first
      // part to its last, as in a.b.c.
      end = value->end;
   }
   return ASTHelper::makeQualifiedName(std::move(parts), first->begin, end, kind);
}

}

void ASTHelper::throwInvalidAST() {
   throw RuntimeException(makeSqlstate("58000"), LocalizedString(modulePath, "internal error: invalid AST"));
}

void ASTHelper::throwFeatureNotSupported(LocalizedString&& message) {
   throw RuntimeException(makeSqlstate("0A000"), std::move(message));
}

// A null node is an empty list: the iterator starts without an entry and the usual loop runs zero
// times. Any node other than a list entry is an invalid tree.
void ASTHelper::listBegin(ListIterator& iterator, const Node* node) {
   if (node && !node->is(astql::ListEntry::kind)) throwInvalidAST();
   iterator.entry = node;
}

// Checks the iterator but not the value, so a null head is returned as is and callers must handle
// it.
const Node* ASTHelper::listValue(const ListIterator& iterator) {
   if (!iterator.entry) throwInvalidAST();
   return iterator.entry->child(astql::ListEntry::head);
}

// The tail's kind is checked before it is stored, so a non-null entry in an iterator is a list
// entry at every step. Calling this after the end raises instead of staying there.
void ASTHelper::listNext(ListIterator& iterator) {
   if (!iterator.entry) throwInvalidAST();
   const Node* tail = iterator.entry->child(astql::ListEntry::tail);
   if (tail && !tail->is(astql::ListEntry::kind)) throwInvalidAST();
   iterator.entry = tail;
}

// Handles a single token or a whole list. List elements are read recursively and joined with dots
// without quoting, so the elements a and b give a.b; a null element raises.
std::string ASTHelper::getText(const Node* node) {
   if (!node) throwInvalidAST();
   if (node->is(astql::ListEntry::kind)) {
      std::string text;
      ListIterator iterator;
      for (listBegin(iterator, node); iterator.entry; listNext(iterator)) {
         // Comparing with the first entry, not testing for empty text, keeps the dot after a first
         // element that decodes to an empty string.
         if (iterator.entry != node) text += '.';
         text += getText(listValue(iterator));
      }
      return text;
   }
   if (!node->isToken()) throwInvalidAST();
   std::string text = sqlparser::decodeTokenText(*node);
   // Only identifier forms must be non-empty; a token of another form, such as a string constant,
   // may decode to an empty text.
   if (text.empty() && isIdentifierForm(node)) throwSyntaxError("zero-length delimited identifier '\"\"'");
   StringRuntime::validateUtf8String(text);
   return text;
}

// The length is checked on the raw source first, so an oversized literal is refused before
// anything is decoded.
std::string ASTHelper::getLiteralText(const Node* node) {
   if (!node) throwInvalidAST();
   checkLiteralLength(node);
   return getText(node);
}

std::string ASTHelper::getFunctionBodyText(const Node* node) {
   if (!node) throwInvalidAST();
   if (sourceLength(node) > maxFunctionBodyLength) throwSyntaxError("literal exceeds max function body literal length");
   return getText(node);
}

std::vector<std::string> ASTHelper::getStringList(const Node* list) {
   std::vector<std::string> texts;
   ListIterator iterator;
   for (listBegin(iterator, list); iterator.entry; listNext(iterator))
      texts.push_back(sqlparser::decodeTokenText(*checkToken(listValue(iterator))));
   return texts;
}

uint64_t ASTHelper::getUnsignedIntegerConstant(const Node* node) {
   return parseUnsigned(sqlparser::decodeLiteralText(*checkToken(node)));
}

// Reads an optionally signed constant. The signs are peeled off from the outside, the magnitude is
// parsed unsigned, and the range is checked only once the final sign is known.
int64_t ASTHelper::getIntegerConstant(const Node* node) {
   if (!node) throwInvalidAST();
   checkLiteralLength(node);
   bool negative = false;
   while (node && node->is(astql::UnaryExpression::kind)) {
      uint32_t variant = node->variant();
      // Each minus flips the sign, so - - 5 gives 5, and a plus leaves it alone. Any other unary
      // operator means the tree is not a constant.
      if (variant == astql::UnaryExpression::Minus)
         negative = !negative;
      else if (variant != astql::UnaryExpression::Plus)
         throwInvalidAST();
      node = node->child(astql::UnaryExpression::value);
   }
   // One literal wrapper around the token is removed if present. A missing operand leaves node
   // null, and checkToken then raises.
   if (node && node->is(astql::Literal::kind)) node = node->child(astql::Literal::value);
   checkToken(node);
   std::string text = sqlparser::decodeTokenText(*node);
   uint64_t magnitude = parseUnsigned(text);
   constexpr uint64_t maxPositive = 9223372036854775807ull;
   // The negative range reaches one further: 9223372036854775808 is accepted after a minus and
   // refused without one.
   if (magnitude > maxPositive + (negative ? 1 : 0)) throwSyntaxError("invalid integer constant '{0}'", text);
   // Negating in unsigned arithmetic avoids signed overflow: for the magnitude 9223372036854775808
   // the result converts to the smallest int64_t.
   return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

void ASTHelper::checkOptionList(const Node* node) {
   if (!node || !node->is(astql::ListEntry::kind)) throwSyntaxError("invalid option argument; list expected");
}

// Runs before the readers below so that a missing or compound argument is reported as a syntax
// error to the user and not as an invalid AST.
void ASTHelper::checkOptionLiteral(const Node* node) {
   if (!node || !node->isToken()) throwSyntaxError("invalid option argument; literal expected");
}

std::string ASTHelper::getOptionString(const Node* node) {
   checkOptionLiteral(node);
   return getLiteralText(node);
}

uint64_t ASTHelper::getOptionUnsigned(const Node* node) {
   checkOptionLiteral(node);
   return getUnsignedIntegerConstant(node);
}

bool ASTHelper::getBooleanOption(const Node* node) {
   // An option written without an argument counts as switched on.
   if (!node) return true;
   checkOptionLiteral(node);
   std::string text = getLiteralText(node);
   // The view is trimmed while text stays whole, so the error message below shows the value with
   // its original blanks.
   std::string_view value = text;
   while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
   while (!value.empty() && isBlank(value.back())) value.remove_suffix(1);
   for (const char* word : {"1", "t", "true", "y", "yes", "on"})
      if (equalsIgnoringCase(value, word)) return true;
   for (const char* word : {"0", "f", "false", "n", "no", "off"})
      if (equalsIgnoringCase(value, word)) return false;
   throwSyntaxError("invalid boolean option value '{0}'", text);
}

QualifiedName ASTHelper::makeQualifiedName(std::vector<std::string>&& parts, const char* begin, const char* end,
   NameKind kind) {
   if (parts.empty()) throwInvalidAST();
   QualifiedName result;
   result.begin = begin;
   result.end = end;
   size_t count = parts.size();
   // Called only after the allowed parts are stored, because the message prints the result so far:
   // a.b.c.d reports too many dots after the name built from a, b and c.
   auto tooMany = [&](const char* message) { throwSyntaxError(message, result.toString()); };
   switch (kind) {
      case NameKind::Database:
         result.database = std::move(parts[0]);
         if (count >= 2) tooMany("invalid database name, too many dots after {0}");
         break;
      case NameKind::Schema:
         if (count == 1) {
            result.schema = std::move(parts[0]);
            break;
         }
         result.database = std::move(parts[0]);
         result.schema = std::move(parts[1]);
         if (count >= 3) tooMany("invalid schema name, too many dots after {0}");
         break;
      case NameKind::Role:
         if (count == 1) {
            result.name = std::move(parts[0]);
            break;
         }
         result.database = std::move(parts[0]);
         result.name = std::move(parts[1]);
         if (count >= 3) tooMany("invalid role name, too many dots after {0}");
         break;
      case NameKind::Qualified:
         if (count == 1) {
            result.name = std::move(parts[0]);
         } else if (count == 2) {
            result.schema = std::move(parts[0]);
            result.name = std::move(parts[1]);
         } else {
            result.database = std::move(parts[0]);
            result.schema = std::move(parts[1]);
            result.name = std::move(parts[2]);
            if (count >= 4) tooMany("invalid qualified name, too many dots after {0}");
         }
         break;
      default:
         throwInvalidAST();
   }
   return result;
}

QualifiedName ASTHelper::getQualifiedName(const Node* node, NameKind kind) {
   if (!node || !node->is(astql::QualifiedName::kind)) throwInvalidAST();
   return readDottedName(node, astql::QualifiedName::name, astql::QualifiedName::modifier, kind,
      [](const std::vector<std::string>&) { throwSyntaxError("invalid qualified name"); });
}

QualifiedName ASTHelper::getFunctionName(const Node* node) {
   if (!node || !node->is(astql::FunctionName::kind)) throwInvalidAST();
   return readDottedName(node, astql::FunctionName::name, astql::FunctionName::modifier, NameKind::Qualified,
      [](const std::vector<std::string>& parts) { throwSyntaxError("invalid function part after {0}", quotedParts(parts)); });
}

std::vector<QualifiedName> ASTHelper::getQualifiedNameList(const Node* list, NameKind kind) {
   std::vector<QualifiedName> names;
   ListIterator iterator;
   for (listBegin(iterator, list); iterator.entry; listNext(iterator))
      names.push_back(getQualifiedName(listValue(iterator), kind));
   return names;
}

// Builds a name from a plain list of tokens instead of a name node with steps. The source range
// runs from the first token's begin to the last one's end.
QualifiedName ASTHelper::getQualifiedNameFromList(const Node* list, NameKind kind) {
   if (!list) throwInvalidAST();
   std::vector<std::string> parts;
   const char* begin = nullptr;
   const char* end = nullptr;
   ListIterator iterator;
   for (listBegin(iterator, list); iterator.entry; listNext(iterator)) {
      const Node* element = checkToken(listValue(iterator));
      if (!begin) begin = element->begin;
      end = element->end;
      parts.push_back(getLiteralText(element));
   }
   return makeQualifiedName(std::move(parts), begin, end, kind);
}

// Walks the tree with its own stack, so deep trees do not use up the call stack. Null children and
// tokens are skipped without calling test, list entries are passed to it, and later children are
// visited first.
bool ASTHelper::anyNode(const Node* root, const std::function<bool(const Node&)>& test) {
   std::vector<const Node*> pending{root};
   while (!pending.empty()) {
      const Node* node = pending.back();
      pending.pop_back();
      if (!node || node->isToken()) continue;
      if (test(*node)) return true;
      // A list's end field repeats its last entry.
      uint32_t fields = node->is(astql::ListEntry::kind) ? astql::ListEntry::end : node->childCount();
      for (uint32_t i = 0; i < fields; ++i) pending.push_back(node->child(i));
   }
   return false;
}

// Returns the value of a select that has one unnamed target and nothing else, as in select 5, and
// null for any other shape. Unlike the readers above, it treats a mismatch as an ordinary answer.
const Node* ASTHelper::getSingleSelectValue(const Node* root) {
   if (!root || !root->is(astql::Select::kind)) return nullptr;
   for (uint32_t field = 0; field < astql::Select::fieldCount; ++field)
      if (field != astql::Select::target && root->child(field)) return nullptr;
   ListIterator iterator;
   listBegin(iterator, root->child(astql::Select::target));
   if (!iterator.entry) return nullptr;
   const Node* target = listValue(iterator);
   listNext(iterator);
   // The iterator has already moved on, so a remaining entry means a second target.
   if (iterator.entry || !target || !target->is(astql::Target::kind) || target->child(astql::Target::name) ||
      target->child(astql::Target::indirection))
      return nullptr;
   return target->child(astql::Target::value);
}

}
