// The SQL language of user-defined functions: the body's form check, its analysis with the
// parameters, and the compiled form that keeps the result for inlining.
#include "cts/script/SqlUDFLanguage.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/OperatorKind.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/infra/UDFFunctionInterface.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/SQLGrammar.hpp"
#include "cts/parser/SQLLexer.hpp"
#include "cts/script/Statement.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <sstream>

namespace norda::script {

// Turns the text of a SQL function's body into a Return statement over one analysed expression.
// translateBody first builds the parameter names and types from the interface, then parses the
// body and reduces it to its single selected expression. UDFSemanticAnalysis resolves names in
// that expression against the same list, so names and types must stay parallel. The analysed
// expression is then optimised, converted to the return type and checked against the declared
// volatility. Each failed check throws, and the dependencies and the qualified text are written
// only after the checks have passed.
Setting<bool> inlineUdfExpressions(SettingOptions::Mutable, "inline_udf_expressions",
   "Inline UDF expressions at the call site if possible?", true);

namespace {

constexpr const char* modulePath = "norda/cts/script/SqlUDFLanguage";

[[noreturn]] void refuse(Sqlstate state, LocalizedString&& message) { throw RuntimeException(state, std::move(message)); }

// * or t.*: a column reference whose steps end in a star, or a target without a value.
bool isStar(const sqlparser::Node* value) {
   // A missing value counts as a star, which lets selectedExpression turn both cases into null
   // with one test.
   if (!value) return true;
   if (!value->is(astql::ColumnRef::kind)) return false;
   ASTHelper::ListIterator iterator;
   // Looks at each step of the reference, so t.* is found by its second step, while t.a has no
   // star and remains an ordinary expression.
   for (ASTHelper::listBegin(iterator, value->child(astql::ColumnRef::indirection)); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* element = ASTHelper::listValue(iterator);
      if (element && element->is(astql::Indirection::kind) && element->variant() == astql::Indirection::Star) return true;
   }
   return false;
}

// The one expression of `SELECT <expression>;`, or null for a body of any other form.
const sqlparser::Node* selectedExpression(const sqlparser::Node* root) {
   const sqlparser::Node* value = ASTHelper::getSingleSelectValue(root);
   return isStar(value) ? nullptr : value;
}

// Parameters reached by name: a single-part name that equals a parameter's name, byte for byte and
// the first in declaration order, reads that parameter.
class UDFSemanticAnalysis final : public SemanticAnalysis {
   public:
   // Keeps a pointer to the names and does not copy them, so the caller's vector must outlive the
   // analysis and stay unchanged.
   UDFSemanticAnalysis(Transaction& transaction, std::vector<Type> parameterTypes, const std::vector<std::string>& names)
      : SemanticAnalysis(&transaction, std::move(parameterTypes)), names(&names) {}

   // The position found among the names also indexes the parameter types, so both lists need the
   // same order. Null means that the name is no parameter.
   std::unique_ptr<algebra::Expression> lookupNamedParameter(const std::string& name) override {
      for (uint32_t position = 0; position < names->size(); ++position)
         if ((*names)[position] == name)
            return std::make_unique<algebra::Parameter::ExplicitParameter>(position, getParameterTypes()[position]);
      return nullptr;
   }

   private:
   const std::vector<std::string>* names;
};

std::string typeText(Type type) {
   std::ostringstream out;
   type.format(out, true, false);
   return out.str();
}

}

std::unique_ptr<Statement> SqlUDFLanguage::translateBody(Transaction& transaction, const UDFFunctionInterface& interface,
   const std::string& body, std::vector<UDFParameter>& variables, std::string* qualifiedBody,
   SmallSet<RuntimeQualifiedSchemaObjectId, 4>* dependencies) const {
   // Makes the transaction current until this method returns or throws.
   CurrentTransactionScope current(transaction);
   if (!interface.resultType.entries.empty()) refuse(makeSqlstate("0A000"), LocalizedString(modulePath, "Table-valued SQL UDFs are not supported."));
   std::vector<std::string> names;
   std::vector<Type> types;
   for (const UDFParameter& parameter : interface.arguments) {
      if (!parameter.entries.empty())
         refuse(makeSqlstate("0A000"), LocalizedString(modulePath, "Set-valued parameters are not supported for SQL UDFs."));
      UDFParameter variable = parameter;
      // Inside a strict function no argument is NULL.
      if (interface.strict) variable.type = variable.type.withNullable(false);
      names.push_back(variable.name);
      types.push_back(variable.type);
      variables.push_back(std::move(variable));
   }

   sqlparser::ParserArena arena;
   SQLLexer lexer(body);
   sqlparser::SQLParser parser(lexer, arena);
   // A syntax tree is looked at only if the parser reports 0. The value points into the tree held
   // by the arena, which therefore has to stay alive until the analysis is done.
   const sqlparser::Node* value = parser.parse() == 0 ? selectedExpression(arena.getParseResult()) : nullptr;
   if (!value)
      refuse(makeSqlstate("0A000"), LocalizedString(modulePath, "Norda only supports statements of the form `SELECT <expression>;` in SQL UDFs."));

   const Type returnType = interface.resultType.type;
   // Taken before the types are moved into the analysis, to be compared with its list afterwards.
   const size_t declared = types.size();
   UDFSemanticAnalysis analysis(transaction, std::move(types), names);
   std::unique_ptr<algebra::Expression> expression = analysis.analyzeExpression(*value, returnType);
   // A position beyond the declared parameters makes the analysis extend its list. With 2 declared
   // and 3 at the end, the message reports 2 and 3.
   if (analysis.getParameterTypes().size() > declared)
      refuse(makeSqlstate("42P13"), LocalizedString(modulePath, "Function only has {0} parameters, but {1} parameters were accessed",
                         static_cast<uint64_t>(declared), static_cast<uint64_t>(analysis.getParameterTypes().size())));
   // The owning pointer is passed along so that a pass can replace the root expression itself; the
   // next pass then starts from the new root.
   for (OptimizerPass pass : {OptimizerPass::Unnesting, OptimizerPass::PredicatePushdown, OptimizerPass::Reordering})
      expression->optimize(pass, expression, false, {});
   if (returnType.getTag() == TypeTag::Void)
      refuse(makeSqlstate("0A000"), LocalizedString(modulePath, "SQL UDFs without return value are not supported."));
   // Remembered before the conversion, which may replace the expression, so that the message names
   // the type the body really had.
   const Type found = expression->getType();
   // The result has exactly the declared type, nullability included.
   if (!analysis.coerceExpression(expression, returnType, false))
      refuse(makeSqlstate("42601"), LocalizedString(modulePath, "Cannot return {0} from a function returning {1}", typeText(found), typeText(returnType)));
   auto root = std::make_unique<Statement::Return>(std::move(expression));
   // Only the exception matters here, and the returned bits are dropped. The check sees the
   // optimised and converted expression, so an IMMUTABLE function whose expression still calls a
   // STABLE one is refused.
   root->checkBehavior(interface);
   if (dependencies) {
      *dependencies = analysis.getReferencedObjects();
      // Must follow the assignment above, which overwrites the whole set and would lose the
      // functions added here.
      addCalledFunctionDependencies(transaction, *dependencies);
   }
   // Works on the characters of body itself, the text that the lexer read.
   if (qualifiedBody) *qualifiedBody = analysis.qualifyStatementText(body.data(), body.data() + body.size(), false);
   return root;
}

}
