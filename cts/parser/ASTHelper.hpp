// Turning parse-tree nodes into values: list iteration, token texts with their length limits, integer
// constants, option values and qualified names. Shapes the grammar never builds raise 58000.
#pragma once

#include "cts/parser/QualifiedName.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace norda {

class LocalizedString;

namespace sqlparser {
struct Node;
}

class ASTHelper {
   public:
   using Node = sqlparser::Node;

   // How many parts a name may have and where they go.
   enum class NameKind : uint32_t {
      // database
      Database = 0,
      // schema; database.schema
      Schema = 1,
      // name; database.name
      Role = 2,
      // name; schema.name; database.schema.name
      Qualified = 3,
   };

   // The current entry of a list; null at the end.
   struct ListIterator {
      const Node* entry = nullptr;
   };

   // 58000 "internal error: invalid AST".
   [[noreturn]] static void throwInvalidAST();
   // 0A000 with the caller's message.
   [[noreturn]] static void throwFeatureNotSupported(LocalizedString&& message);

   // Starts at node, which must be null or a ListEntry.
   static void listBegin(ListIterator& iterator, const Node* node);
   // The head of the current entry.
   static const Node* listValue(const ListIterator& iterator);
   // Moves to the tail, which must be null or a ListEntry; moving on from the end is invalid.
   static void listNext(ListIterator& iterator);

   // Whether the test holds for a node of the tree (Tokens left out, a list's end field not read twice).
   // Walked with a work list: a list of a million entries is a chain as deep as it is long.
   static bool anyNode(const Node* root, const std::function<bool(const Node&)>& test);

   // The value of a SELECT node with exactly one target, without output name or subscripts, and
   // nothing else (no DISTINCT, INTO, FROM, WHERE, GROUP BY, HAVING or WINDOW); null for any other
   // node and for a target without value.
   static const Node* getSingleSelectValue(const Node* root);

   // A Token's decoded text, or the texts of a list's elements joined with '.'; checked for an empty
   // identifier (42601) and valid UTF-8 (22021).
   static std::string getText(const Node* node);
   // getText of a node whose source text is at most 1 MiB.
   static std::string getLiteralText(const Node* node);
   // getText of a node whose source text is at most 64 MiB.
   static std::string getFunctionBodyText(const Node* node);
   // The decoded texts of a list of Tokens (null gives none), unchecked.
   static std::vector<std::string> getStringList(const Node* list);

   // A Token holding at most 19 significant decimal digits.
   static uint64_t getUnsignedIntegerConstant(const Node* node);
   // A Token, possibly in a Literal and in any number of unary plus and minus signs.
   static int64_t getIntegerConstant(const Node* node);

   // 42601 unless node is a non-null list / a non-null Token.
   static void checkOptionList(const Node* node);
   static void checkOptionLiteral(const Node* node);
   static std::string getOptionString(const Node* node);
   static uint64_t getOptionUnsigned(const Node* node);
   // An option written without a value is true; otherwise 1/t/true/y/yes/on or 0/f/false/n/no/off,
   // ignoring case and surrounding white space.
   static bool getBooleanOption(const Node* node);

   // Distributes one or more parts over database, schema and name by the kind; 42601 for too many.
   static QualifiedName makeQualifiedName(std::vector<std::string>&& parts, const char* begin, const char* end,
      NameKind kind);
   // A QualifiedName node: its name and its '.name' steps.
   static QualifiedName getQualifiedName(const Node* node, NameKind kind);
   // A FunctionName node, always of kind Qualified.
   static QualifiedName getFunctionName(const Node* node);
   // getQualifiedName of every element of a list (null gives none).
   static std::vector<QualifiedName> getQualifiedNameList(const Node* list, NameKind kind);
   // A dotted name written as a non-null list of Tokens.
   static QualifiedName getQualifiedNameFromList(const Node* list, NameKind kind);
};

}
