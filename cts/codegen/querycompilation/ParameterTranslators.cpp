// The code of the built-in parameters: a call of the run-time clock of the transaction, converted to the
// parameter's type by its cast logic (the date and the time of day on the transaction's zone), or of the
// session's user name.
#include "cts/codegen/querycompilation/ParameterTranslators.hpp"

#include "cts/algebra/Parameter.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/proxy/DateTimeRuntimeProxy.hpp"
#include "cts/codegen/typelogic/SessionFunctions.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/SimpleExpressionTranslators.hpp"

namespace norda::codegen {

namespace {

using Kind = algebra::Parameter::BuiltinKind;

// Turns statement parameters into values in two steps: a translator's constructor refuses an
// expression it has no code for, and deriveValue later emits the code that obtains the value. Both
// translators end in conformValue, which receives the expression along with the raw result. The
// cast here is unchecked, so the expression must be known to be a Builtin.
Kind kindOf(const algebra::Expression& expression) { return static_cast<const algebra::Parameter::Builtin&>(expression).getBuiltinKind(); }

}

ParameterTranslator::Builtin::Builtin(const algebra::Expression& expression, CompilationContext& context) : ExpressionTranslator(expression, context) {
   // deriveValue relies on this list and does not check again: whatever is neither a user name nor
   // the start-up timestamp reads the transaction's timestamp there. A kind added here therefore
   // needs its own branch there unless that reading suits it.
   switch (kindOf(expression)) {
      case Kind::CurrentDate:
      case Kind::CurrentTime:
      case Kind::CurrentTimestamp:
      case Kind::StartupTimestamp:
      case Kind::CurrentUser:
      case Kind::SessionUser: return;
      default: refuseExpression(expression);
   }
}

SqlValue ParameterTranslator::Builtin::deriveValue(ConsumerContext& consumer) {
   CodeGen& codegen = consumer.getCodeGen();
   Kind kind = kindOf(expression);
   if (kind == Kind::CurrentUser || kind == Kind::SessionUser)
      return conformValue(codegen, expression, SqlValue::fromLogic(codegen, sessionfunctions::emitUserName(codegen, kind == Kind::CurrentUser)));
   // CurrentDate, CurrentTime and CurrentTimestamp all take the second call and differ only in the
   // conversion below.
   values::RawValue instant = kindOf(expression) == Kind::StartupTimestamp ? proxy::DateTimeRuntime::CstartupTimestamp::call(codegen)
                                                                           : proxy::DateTimeRuntime::CtransactionTimestamp::call(codegen);
   // The instant is typed as a non-nullable TimestampTZ whatever the expression's own type is, so
   // that conformValue knows what it converts from.
   SqlValue timestamp{instant, {}, Type(TypeTag::TimestampTZ, false)};
   return conformValue(codegen, expression, timestamp);
}

ParameterTranslator::Explicit::Explicit(const algebra::Expression& expression, CompilationContext& context) : ExpressionTranslator(expression, context) {
   if (!dynamic_cast<const algebra::Parameter::ExplicitParameter*>(&expression)) refuseExpression(expression);
}

SqlValue ParameterTranslator::Explicit::deriveValue(ConsumerContext& consumer) {
   // The constructor's dynamic_cast has already established this type, which is what makes the
   // unchecked cast valid.
   const auto& parameter = static_cast<const algebra::Parameter::ExplicitParameter&>(expression);
   return conformValue(consumer.getCodeGen(), expression, context.getTarget().getParameter(context, parameter.getId()));
}

}
