// The argument list written in DROP FUNCTION, held against the signature of the function its name found, so
// that DROP FUNCTION f(text) never drops an f(integer).
#include "cts/compiler/DropFunctionSignature.hpp"

#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CatalogNames.hpp"
#include "cts/semana/SemanticAnalysis.hpp"

#include <vector>

namespace norda {

namespace {

using sqlparser::Node;

// Whether parentheses follow the function's name: the grammar gives "f()" and "f" the same node, without
// arguments. Only white space and comments can stand between the name and the parentheses.
bool writesArgumentList(const Node& drop) {
   const Node* name = drop.child(astql::DropFunction::name);
   const Node* behavior = drop.child(astql::DropFunction::behavior);
   const char* at = name->end;
   const char* end = behavior ? behavior->begin : drop.end;
   while (at < end) {
      if (*at == ' ' || (*at >= 9 && *at <= 13)) {
         ++at;
      } else if (at + 1 < end && at[0] == '-' && at[1] == '-') {
         while (at < end && *at != '\n') ++at;
      } else if (at + 1 < end && at[0] == '/' && at[1] == '*') {
         // Block comments nest.
         int depth = 0;
         do {
            if (at + 1 < end && at[0] == '/' && at[1] == '*') {
               ++depth;
               at += 2;
            } else if (at + 1 < end && at[0] == '*' && at[1] == '/') {
               --depth;
               at += 2;
            } else {
               ++at;
            }
         } while (depth > 0 && at < end);
      } else {
         return *at == '(';
      }
   }
   return false;
}

// Types whose modifiers are a length or a precision, which a signature does not know.
bool modifiersArePrecision(TypeTag tag) {
   switch (tag) {
      case TypeTag::Char:
      case TypeTag::Varchar:
      case TypeTag::Numeric:
      case TypeTag::Time:
      case TypeTag::Timestamp:
      case TypeTag::TimestampTZ: return true;
      default: return false;
   }
}

bool sameArgumentType(const Type& written, const Type& declared) {
   if (written.getTag() != declared.getTag()) return false;
   // An array tag is its element's tag plus one; the modifiers are the element's.
   auto element = static_cast<TypeTag>(static_cast<uint8_t>(written.getTag()) & ~1u);
   if (modifiersArePrecision(element)) return true;
   return written.getFirstModifier() == declared.getFirstModifier() && written.getSecondModifier() == declared.getSecondModifier();
}

// The type names of the written arguments, in order.
std::vector<const Node*> writtenArgumentTypes(const Node& drop) {
   std::vector<const Node*> types;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, drop.child(astql::DropFunction::arguments)); iterator.entry; ASTHelper::listNext(iterator)) {
      const Node* argument = ASTHelper::listValue(iterator);
      if (!argument || !argument->is(astql::FunctionParameter::kind)) ASTHelper::throwInvalidAST();
      const Node* typeName = argument->child(astql::FunctionParameter::type);
      if (!typeName) ASTHelper::throwInvalidAST();
      types.push_back(typeName);
   }
   return types;
}

// An argument type as the client is told of it: a name as written, unquoted, its parts joined by full stops; a
// type of the SQL keywords by its qualified catalog name ("pg_catalog.int4" for INTEGER); "[]" after an array's,
// whatever its bounds. Modifiers and SETOF are left out.
std::string shownArgumentType(const Node& typeName) {
   const Node* simple = typeName.is(astql::Type::kind) ? typeName.child(astql::Type::type) : nullptr;
   if (!simple || !simple->is(astql::Type::kind)) return std::string(typeName.begin, typeName.end);
   std::string shown;
   if (simple->variant() == astql::Type::Generic) {
      shown = ASTHelper::getLiteralText(simple->child(astql::Type::type));
      ASTHelper::ListIterator iterator;
      for (ASTHelper::listBegin(iterator, simple->child(astql::Type::attributes)); iterator.entry; ASTHelper::listNext(iterator)) {
         const Node* step = ASTHelper::listValue(iterator);
         shown += "." + ASTHelper::getLiteralText(step && step->is(astql::Indirection::kind) ? step->child(astql::Indirection::value) : step);
      }
   } else {
      std::string catalogName = catalogTypeNameOf(typeName);
      shown = catalogName.empty() ? std::string(simple->begin, simple->end) : "pg_catalog." + catalogName;
   }
   uint32_t variant = typeName.variant();
   if (variant == astql::Type::Array || variant == astql::Type::SetOfArray || typeName.child(astql::Type::bounds)) shown += "[]";
   return shown;
}

std::string signatureOf(const Node& drop, std::string (*shownType)(const Node&)) {
   std::string shown;
   for (const Node* typeName : writtenArgumentTypes(drop)) {
      if (!shown.empty()) shown += ",";
      shown += shownType(*typeName);
   }
   return ASTHelper::getFunctionName(drop.child(astql::DropFunction::name)).toPlainString() + "(" + shown + ")";
}

}

std::string writtenSignatureOf(const Node& drop) {
   return signatureOf(drop, [](const Node& typeName) { return std::string(typeName.begin, typeName.end); });
}

std::string skippedSignatureOf(const Node& drop) { return signatureOf(drop, shownArgumentType); }

bool mismatchesSignature(SemanticAnalysis& analysis, const Node& drop, const std::vector<UDFParameter>& declared) {
   if (!writesArgumentList(drop)) return false;
   std::vector<Type> written;
   for (const Node* typeName : writtenArgumentTypes(drop)) written.push_back(analysis.analyzeTypeName(*typeName, 0, nullptr));
   bool matches = written.size() == declared.size();
   for (size_t i = 0; matches && i < written.size(); ++i)
      matches = declared[i].entries.empty() && sameArgumentType(written[i], declared[i].type);
   return !matches;
}

}
