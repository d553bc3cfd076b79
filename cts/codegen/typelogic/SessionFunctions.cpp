// current_setting(name [, missing_ok]), set_config(name, value, is_local) and the user names as calls of the run
// time, which reads and changes the settings of the session the query runs for. current_setting with missing_ok
// is NULL where an argument is, and for a name that names no setting when missing_ok is true. set_config takes
// NULL arguments: a NULL value resets the parameter, a NULL is_local is false, and a NULL name is refused (22004).
#include "cts/codegen/typelogic/SessionFunctions.hpp"

#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/proxy/RuntimeFunctionsProxy.hpp"
#include "cts/codegen/typelogic/StringOperands.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

namespace norda::codegen::sessionfunctions {

namespace {

using ir::IRValue;
using stringoperands::lifetime;
using stringoperands::raw;
using stringoperands::textOf;
using Value = TypeLogic::Value;
using P = proxy::StringRuntime;

// The form with one argument calls the same run-time function as the one with missing_ok, passing
// a constant false. The result's NULL flag is the operand's alone.
struct CurrentSetting final : TypeLogic::UnaryFunctionLogic {
   Value emitUnary(CodeGen& codegen, const Value& operand) const override {
      Type type(TypeTag::Varchar, operand.type.isNullable());
      IRValue value = emitWhereNotNull(codegen, operand.null, type, [&] {
         const IRValue missingOk = codegen.getIRBuilder().constInt1(false);
         return P::CcurrentSetting::call(codegen.emitStringAllocator(), textOf(codegen, operand), raw(codegen, missingOk), lifetime(codegen)).value;
      });
      return {value, operand.null, type};
   }
};

// Here missing_ok is a run-time value, so the call may answer NULL for non-NULL arguments; the
// true in this function's NaryString entry below goes with that.
IRValue currentSettingOrNull(CodeGen& codegen, std::span<const Value> arguments) {
   return P::CcurrentSetting::call(codegen.emitStringAllocator(), textOf(codegen, arguments[0]), raw(codegen, arguments[1].value), lifetime(codegen))
      .value;
}

// Implements the n-ary interface itself instead of using NaryString, because a NULL argument has a
// meaning here and must not simply make the result NULL.
struct SetConfig final : TypeLogic::NaryFunctionLogic {
   Value emitNary(CodeGen& codegen, std::span<const Value> arguments) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      const Value &name = arguments[0], &value = arguments[1], &local = arguments[2];
      Type type(TypeTag::Varchar, false);
      // Must come before the calls below: they read the name without a guard of their own.
      emitRefuseNull(codegen, name.null, proxy::RuntimeException::CthrowSetRequiresParameterName::object());
      // The data of a NULL is not to be relied on, so it is masked: with the NULL flag 1 and data
      // 1, the result is 1 and not 1, which is 0. An operand without a flag is used as it is.
      IRValue isLocal = local.null == IRValue::None ? local.value : builder.bitAnd(values::UInt1(&codegen, local.null).notOrTrue(codegen).value, local.value);
      auto set = [&] {
         return P::CsetSetting::call(codegen.emitStringAllocator(), textOf(codegen, name), textOf(codegen, value), raw(codegen, isLocal),
                                     lifetime(codegen)).value;
      };
      // A value that cannot be NULL needs no reset path, so only the assignment is emitted.
      if (value.null == IRValue::None) return {set(), IRValue::None, type};
      // The flag is inverted, so the guard runs the reset exactly where the value is NULL. For a
      // NULL value the inverted flag is 0 and the reset runs, while the assignment below is
      // skipped; otherwise it is the other way round. Both calls change the session, so just one
      // may run per row.
      IRValue reset = emitWhereNotNull(codegen, values::UInt1(&codegen, value.null).notOrTrue(codegen).value, type, [&] {
         return P::CresetSetting::call(codegen.emitStringAllocator(), textOf(codegen, name), raw(codegen, isLocal), lifetime(codegen)).value;
      });
      IRValue assigned = emitWhereNotNull(codegen, value.null, type, set);
      // Takes the result of the call that ran; the other one's is only a placeholder.
      return {builder.select(value.null, reset, assigned), IRValue::None, type};
   }
};

const CurrentSetting currentSettingFunction;
const stringoperands::NaryString currentSettingMissingOk{currentSettingOrNull, TypeTag::Varchar, true};
const SetConfig setConfig;

const TypeLogic::NaryEntry naryList[] = {{functionnumbers::SetConfig, &setConfig},
                                         {functionnumbers::CurrentSettingMissingOk, &currentSettingMissingOk}};

}

const TypeLogic::UnaryFunctionLogic& currentSetting() { return currentSettingFunction; }
std::span<const TypeLogic::NaryEntry> naryFunctions() { return naryList; }

// The flag current is read while generating, so just one of the two calls is emitted. There are no
// operands, and the result is typed as never NULL.
Value emitUserName(CodeGen& codegen, bool current) {
   using R = proxy::RuntimeFunctions;
   values::RawValue allocator = codegen.emitStringAllocator();
   IRValue name = (current ? R::CcurrentUser::call(allocator) : R::CsessionUser::call(allocator)).value;
   return {name, IRValue::None, Type(TypeTag::Varchar, false)};
}

}
