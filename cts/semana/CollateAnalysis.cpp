// expression COLLATE name. The byte-wise collations ("default", "C", "POSIX", "binary", also qualified with
// pg_catalog) compare the bytes; a name the collators resolve ("de", "en-US", "de_CI_AI") becomes the
// expression's explicit collation; any other name does not exist.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <sstream>
#include <string>

namespace norda {

// Works in place: an untyped operand leaves here as Varchar, so a bare NULL or literal passes the
// check below, while an operand that already has a type is only checked and keeps that type.
void SemanticAnalysis::Impl::checkCollationSupported(std::unique_ptr<algebra::Expression>& operand, const sqlparser::Node& node) {
   // An untyped literal or NULL is text, as PostgreSQL reads it.
   if (isUntyped(*operand)) assignDeducedType(operand, Type(TypeTag::Varchar, true));
   checkCollatable(operand->getType(), node);
}

// Returns silently for string types and otherwise raises 42804 at node, with the formatted type
// name in the message. An integer operand, for example, ends here.
void SemanticAnalysis::Impl::checkCollatable(const Type& type, const sqlparser::Node& node) {
   if (type.isString()) return;
   std::ostringstream name;
   type.format(name, false, false);
   throwAtNode(node, makeSqlstate("42804"), LocalizedString(semanticAnalysisModule, "collations are not supported by type {0}", name.str()));
}

void SemanticAnalysis::Impl::analyzeCollateClause(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation) {
   const sqlparser::Node* operand = node.child(astql::BinaryExpression::left);
   const sqlparser::Node* nameList = node.child(astql::BinaryExpression::right);
   if (!operand || !nameList) ASTHelper::throwInvalidAST();
   analyzeExpression(result, *operand, scope, input, hint, collation);
   checkCollationSupported(result, node);
   // Assigned, not merged: the outermost COLLATE wins over whatever the operand derived, even a
   // conflict. For (a COLLATE "de") COLLATE "C" the result is "C", where a merge of the two would
   // give an explicit conflict.
   collation = collationNamed(node);
}

// Reads only the right child of node, the name list, and leaves the operand to the caller. Each
// result is Explicit, so in a merge it overrides collations that come from columns.
CollateInfo SemanticAnalysis::Impl::collationNamed(const sqlparser::Node& node) {
   const sqlparser::Node* nameList = node.child(astql::BinaryExpression::right);
   if (!nameList) ASTHelper::throwInvalidAST();
   const QualifiedName name = ASTHelper::getQualifiedNameFromList(nameList, ASTHelper::NameKind::Qualified);
   // A database part or a schema other than pg_catalog skips both lookups and ends in the 42704
   // error: pg_catalog."de" can resolve, public."C" cannot.
   const bool inSystemNamespace = name.database.empty() && (name.schema.empty() || name.schema == "pg_catalog");
   // Tested before the collator lookup, and the name keeps its spelling, since isByteWise ignores
   // case when getCollator asks again.
   if (inSystemNamespace && CollateInfo::isByteWise(name.name)) return CollateInfo{name.name, CollateInfo::Derivation::Explicit};
   std::string normalized = CollateInfo::normalizedName(name.name);
   const Collator* collator = nullptr;
   // Only the existence of the collator matters here; getCollator fetches it by name later. The
   // error quotes the name as the user wrote it, not the normalized form.
   if (!inSystemNamespace || !StringRuntime::checkCollation(normalized, collator))
      throwAtNode(node, makeSqlstate("42704"), LocalizedString(semanticAnalysisModule, "collation {0} does not exist", name.toString()));
   return CollateInfo{std::move(normalized), CollateInfo::Derivation::Explicit};
}

}
