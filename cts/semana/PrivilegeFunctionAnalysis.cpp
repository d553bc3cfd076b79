// Calls of the privilege inquiries: has_table_privilege, has_schema_privilege, has_database_privilege and
// has_function_privilege, each ([role,] object, privileges). The role and the object are text where they are
// strings and identifiers otherwise; with constant arguments the call is answered here, from the entries the
// analysis may latch, else generated code asks the run time.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/infra/CatalogFunctions.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <optional>
#include <string>

namespace norda {

namespace {

// Ties a function number to an object kind and a run-time operation, and analyses the call along
// one of two paths. analyzePrivilegeFunction first coerces the arguments to text or Oid, which
// both paths build on. With constants and a run-time transaction it fills a PrivilegeInquiry
// through nameOf and asks the catalog at once; otherwise it builds a call of the operation. A
// number outside the table returns false with the result and arguments untouched.
struct PrivilegeFunction {
   uint32_t id;
   PrivilegeObjectKind kind;
   const char* operation;
};

// Each operation must be a name that FunctionDescriptor::find knows, because the descriptor it
// returns is dereferenced directly.
constexpr PrivilegeFunction privilegeFunctions[] = {
   {58, PrivilegeObjectKind::Database, "hasdatabaseprivilege"},
   {59, PrivilegeObjectKind::Function, "hasfunctionprivilege"},
   {61, PrivilegeObjectKind::Schema, "hasschemaprivilege"},
   {62, PrivilegeObjectKind::Table, "hastableprivilege"},
};

// Arguments whose type is still undecided count as text, so they are coerced to Varchar and name
// an object instead of giving its Oid.
bool isTextTag(TypeTag tag) {
   return tag == TypeTag::Char || tag == TypeTag::Varchar || tag == TypeTag::Clob || tag == TypeTag::Char1 || isUntypedTag(tag);
}

// A constant role or object as the inquiry names it.
PrivilegeName nameOf(const SqlValue& value) {
   PrivilegeName name;
   // Coercion has left either Varchar or Oid here, so whatever is not an Oid can be read as a
   // string.
   name.byName = value.getType().getTag() != TypeTag::Oid;
   if (name.byName) {
      const RuntimeString text = value.getRuntimeString();
      name.name.assign(text.data(), text.length());
   } else {
      name.oid = static_cast<uint32_t>(value.getIntegerValue(value.getType()));
   }
   return name;
}

}

bool SemanticAnalysis::Impl::analyzePrivilegeFunction(std::unique_ptr<algebra::Expression>& result, uint32_t id,
   std::vector<std::unique_ptr<algebra::Expression>>& arguments, std::vector<CollateInfo>& collations, const QualifiedName& name,
   CollateInfo& collation) {
   const PrivilegeFunction* function = nullptr;
   for (const PrivilegeFunction& candidate : privilegeFunctions)
      if (candidate.id == id) function = &candidate;
   if (!function) return false;
   // The role is the optional one: two arguments are object and privileges, three put the role in
   // front.
   if (arguments.size() != 2 && arguments.size() != 3)
      throwAtSourceRange(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "wrong number of arguments when calling '{0}'", name.name),
         name.begin, name.end);
   bool constant = true;
   for (size_t i = 0; i < arguments.size(); ++i) {
      // The privileges must be a string; the role and the object are text where they are strings.
      const bool last = i + 1 == arguments.size();
      const bool text = isTextTag(arguments[i]->getType().getTag());
      if ((last && !text) || !coerceExpression(arguments[i], Type(text ? TypeTag::Varchar : TypeTag::Oid, true), true))
         throwAtSourceRange(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "unsupported data types in call to '{0}'", name.name),
            name.begin, name.end);
      // Tested after the coercion, which may replace the expression. The casts to Const in valueOf
      // rely on this being true for every argument.
      constant = constant && arguments[i]->getKind() == algebra::ExpressionKind::Const;
   }
   // The catalog can be asked during analysis only through a run-time Transaction; under another
   // kind of transaction even constant arguments go to the generated call.
   auto* runTimeTransaction = dynamic_cast<Transaction*>(transaction);
   if (!constant || !runTimeTransaction) {
      const std::string message = "unsupported data types in call to '" + name.name + "'";
      result = makeNaryFunction(std::move(arguments), std::move(collations), algebra::FunctionDescriptor::find(function->operation)->id,
         message.c_str(), collation);
      return true;
   }
   collation = CollateInfo();
   auto valueOf = [&](size_t i) -> const SqlValue& { return static_cast<const algebra::Const&>(*arguments[i]).getValue(); };
   // One NULL argument makes the whole answer NULL. This must come before nameOf and
   // getRuntimeString read the values.
   for (size_t i = 0; i < arguments.size(); ++i)
      if (valueOf(i).isNull()) {
         result = algebra::Const::createNull(Type(TypeTag::Bool, true));
         return true;
      }
   PrivilegeInquiry inquiry;
   inquiry.kind = function->kind;
   if (arguments.size() == 3) inquiry.role = nameOf(valueOf(0));
   // Counted from the end, so the object is argument 0 of two and argument 1 of three.
   inquiry.object = nameOf(valueOf(arguments.size() - 2));
   const RuntimeString privilegeText = valueOf(arguments.size() - 1).getRuntimeString();
   const std::string privileges(privilegeText.data(), privilegeText.length());
   inquiry.privileges = privileges;
   inquiry.mayLatch = true;
   const std::optional<bool> held = CatalogFunctions::inquirePrivilege(*runTimeTransaction, inquiry);
   // An inquiry without an answer becomes NULL, which is distinct from false.
   result = held ? algebra::Const::createBool(*held) : algebra::Const::createNull(Type(TypeTag::Bool, true));
   return true;
}

}
