// Generated code of the korvane date readings. The reading runs only where the text is not NULL; isdate of a
// NULL is false.
#include "cts/codegen/KorvaneDateFunctions.hpp"

#include "cts/codegen/CodeGen.hpp"
#include "cts/codegen/KorvaneDatesProxy.hpp"
#include "cts/codegen/NullGuard.hpp"
#include "cts/codegen/StringOperands.hpp"
#include "cts/codegen/TruthValues.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

using ir::IRValue;
using Value = TypeLogic::Value;
using P = proxy::KorvaneDates;

// Both emitters place their run-time call inside emitWhereNotNull, so the text is unpacked and
// read only in the block where it is known to be present. Reading serves dates and timestamps
// through its tag and joins two sources of NULL: the operand's indicator and a flag whose address
// the call receives. IsDate has only the first source and turns it into false. The constants
// behind the accessors hold no per-query state, so one object serves every expression.
struct Reading final : TypeLogic::UnaryFunctionLogic {
   explicit constexpr Reading(TypeTag tag) : tag(tag) {}
   Value emitUnary(CodeGen& codegen, const Value& operand) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      Type type(tag, true);
      // The reading's NULL leaves the guarded block through a slot that stays false for a NULL text.
      const ir::Type flagType(ir::Type::Int1);
      IRValue failed = builder.createAlloca(flagType, "notADate");
      // This is emitted before the guard branches, so the load after the join finds a defined
      // value on both paths.
      builder.store(flagType, failed, builder.constInt1(false), {});
      IRValue value = emitWhereNotNull(codegen, operand.null, type, [&] {
         values::RawValue text = stringoperands::textOf(codegen, operand);
         values::RawValue flag{&codegen, failed};
         return (tag == TypeTag::Date ? P::CkvDate::call(codegen.emitStringAllocator(), text, flag)
                                      : P::CkvDateTime::call(codegen.emitStringAllocator(), text, flag))
            .value;
      });
      // By now the insert block is the guard's join. A NULL text gives true or false, hence NULL;
      // a present text is NULL exactly when the call set the flag.
      IRValue null = truth::orOf(builder, operand.null, builder.load(flagType, failed, {}));
      return {value, null, type};
   }

   TypeTag tag;
};

struct IsDate final : TypeLogic::UnaryFunctionLogic {
   Value emitUnary(CodeGen& codegen, const Value& operand) const override {
      Type type(TypeTag::Bool, false);
      IRValue value = emitWhereNotNull(codegen, operand.null, type,
                                       [&] { return P::CkvIsDate::call(stringoperands::textOf(codegen, operand)).value; });
      // No null indicator means never NULL: for a NULL text the guard's zero, false as a Bool, is
      // already the answer.
      return {value, IRValue::None, type};
   }
};

const Reading dateReading{TypeTag::Date}, dateTimeReading{TypeTag::Timestamp};
const IsDate isDate;

}

const TypeLogic::UnaryFunctionLogic& korvaneDate() { return dateReading; }
const TypeLogic::UnaryFunctionLogic& korvaneDateTime() { return dateTimeReading; }
const TypeLogic::UnaryFunctionLogic& korvaneIsDate() { return isDate; }

}
