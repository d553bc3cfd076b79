// make_date, make_time, make_timestamp and to_timestamp(seconds) as calls of the date/time run time, which raises
// 22008 for parts out of range; the calls run only where no argument is NULL.
#include "cts/codegen/typelogic/DateTimeConstruction.hpp"

#include "cts/codegen/proxy/DateTimeRuntimeProxy.hpp"
#include "cts/codegen/typelogic/KorvaneDateFunctions.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/typelogic/StringOperands.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

namespace norda::codegen::datetimeconstruction {

namespace {

using ir::IRValue;
using stringoperands::NaryString;
using stringoperands::raw;
using Value = TypeLogic::Value;
using P = proxy::DateTimeRuntime;

// Hands over the bare value of argument i without its NULL flag, which is enough because the calls
// run only where no argument is NULL. The index is not checked, so the span must hold every part
// that a maker reads.
values::RawValue part(CodeGen& c, std::span<const Value> a, size_t i) { return raw(c, a[i].value); }

IRValue makeDate(CodeGen& c, std::span<const Value> a) { return P::CmakeDate::call(part(c, a, 0), part(c, a, 1), part(c, a, 2)).value; }
IRValue makeTime(CodeGen& c, std::span<const Value> a) { return P::CmakeTime::call(part(c, a, 0), part(c, a, 1), part(c, a, 2)).value; }
// Reads six arguments and passes them on in the order of the SQL call, so their order must match
// the run-time function's parameters.
IRValue makeTimestamp(CodeGen& c, std::span<const Value> a) {
   return P::CmakeTimestamp::call(part(c, a, 0), part(c, a, 1), part(c, a, 2), part(c, a, 3), part(c, a, 4), part(c, a, 5)).value;
}

struct EpochToTimestamp final : TypeLogic::SimpleUnaryFunction {
   IRValue emitValue(CodeGen& codegen, IRValue operand) const override { return P::CepochToTimestamp::call(raw(codegen, operand)).value; }
   // The result is a timestamptz, since seconds since 1970 name an instant and not a wall-clock
   // time; it is nullable exactly when the operand is.
   Type getResultType(Type operand) const override { return Type(TypeTag::TimestampTZ, operand.isNullable()); }
   bool canRaise() const override { return true; }
};

// The tag beside each emitter is the type of its result. The list below keeps the addresses of
// these objects, so they must live as long as it does.
const NaryString makeDateFunction{makeDate, TypeTag::Date}, makeTimeFunction{makeTime, TypeTag::Time};
const NaryString makeTimestampFunction{makeTimestamp, TypeTag::Timestamp};
const EpochToTimestamp epochToTimestampFunction;

// Entries are keyed by function number and not by result type: the makers of times and timestamps
// stand here too, although DateTime passes this list on for the date tag alone.
const TypeLogic::NaryEntry naryList[] = {{functionnumbers::MakeDate, &makeDateFunction},
                                         {functionnumbers::MakeTime, &makeTimeFunction},
                                         {functionnumbers::MakeTimestamp, &makeTimestampFunction},
                                         {functionnumbers::KvMakeDate, &korvaneMakeDate()},
                                         {functionnumbers::KvMakeTime, &korvaneMakeTime()}};

}

std::span<const TypeLogic::NaryEntry> naryFunctions() { return naryList; }

// One stateless object serves all callers, who get a reference and do not own it.
const TypeLogic::UnaryFunctionLogic& epochToTimestamp() { return epochToTimestampFunction; }

}
