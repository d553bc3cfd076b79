// Merging generated values at join points, preserving their temporary strings and reading their constants.
#include "cts/codegen/builder/SqlValue.hpp"

#include "cts/codegen/builder/StringRuntimeProxy.hpp"

#include "ir/IRCodegen.hpp"

#include <algorithm>
#include <optional>

namespace norda::codegen {

// Builds and inspects the data and null-indicator pairs that stand for SQL values in generated
// code. The two halves travel separately, and an indicator without an IR value means the value is
// never NULL, so code that needs a real bit has to supply false. At a join, merge reuses what the
// branches share and emits phis for the rest, taking typed zeros from makeUndefined for branches
// that carry no data. The other functions reduce a boolean to one bit, convert from the type
// logic's form, copy temporary strings and read 16-byte constants.
values::RawValue SqlValue::makeUndefined(CodeGen& codegen, const Type& type) {
   switch (getIRKind(type)) {
      case ir::Type::Int1: return values::UInt1::constant(codegen, false);
      case ir::Type::Int16: return values::Int16::constant(codegen, 0);
      case ir::Type::Int32: return values::Int32::constant(codegen, 0);
      case ir::Type::Int64: return values::Int64::constant(codegen, 0);
      case ir::Type::Float64: return values::Double::constant(codegen, 0.0);
      case ir::Type::Data128: return values::Data128::constant(codegen, data128_t{0, 0});
      default: return {&codegen, ir::IRValue::None};
   }
}

// A constant NULL gives false without looking at the data. An indicator known only at run time
// masks the data: with data 1 and null 1, (not 1) and 1 gives 0. Otherwise the data passes through
// and nothing is emitted.
values::RawValue SqlValue::isTrue(CodeGen& codegen, const SqlValue& value) {
   const values::UInt1 null(&codegen, value.nullIndicator.value);
   if (null.isConstantTrue()) return values::UInt1::constant(codegen, false);
   if (null.value != ir::IRValue::None && !null.isConstantFalse()) return null.bitNot().bitAnd(values::UInt1(&codegen, value.data.value));
   return {&codegen, value.data.value};
}

SqlValue SqlValue::fromLogic(CodeGen& codegen, const TypeLogic::Value& value) {
   SqlValue result;
   result.type = value.type;
   result.data = {&codegen, value.value};
   // Without a null value the indicator keeps its default, which the rest of the code reads as
   // never NULL.
   if (value.null != ir::IRValue::None) result.nullIndicator = {&codegen, value.null};
   return result;
}

// Data and null indicator are merged independently, so one may need a phi while the other is
// shared. An empty list gives a default value.
SqlValue SqlValue::merge(CodeGen& codegen, std::span<const Incoming> incoming, values::RawValue condition, std::string_view name) {
   if (incoming.empty()) return SqlValue{};
   const SqlValue& first = incoming[0].second;
   SqlValue result;
   auto nullable = std::find_if(incoming.begin(), incoming.end(), [](const Incoming& value) { return value.second.type.isNullable(); });
   // One nullable input is enough to make the result nullable: for a non-nullable first and a
   // nullable second input, the second's type is taken.
   result.type = nullable != incoming.end() ? nullable->second.type : first.type;
   auto n = static_cast<uint32_t>(incoming.size());

   // Compares IR values, not run-time contents. Inputs that all lack data also count as equal, so
   // no phi is created for them.
   bool sameData = std::all_of(incoming.begin(), incoming.end(), [&](const Incoming& value) { return value.second.data.value == first.data.value; });
   if (sameData) {
      result.data = first.data;
   } else {
      // The phi's kind comes from the first input's type alone, so the other inputs must have the
      // same IR kind.
      values::RawValue phi = codegen.createPhi(ir::Type(static_cast<ir::Type::Kind>(getIRKind(first.type))), n, name);
      std::optional<values::RawValue> undefined;
      for (uint32_t i = 0; i < n; ++i) {
         values::RawValue data = incoming[i].second.data;
         if (data.value == ir::IRValue::None) {
            // Created on first need and then shared by all inputs without data.
            if (!undefined) undefined = makeUndefined(codegen, first.type);
            data = *undefined;
         }
         codegen.setPhiIncoming(phi, i, data, incoming[i].first);
      }
      result.data = phi;
   }

   bool sameNull = std::all_of(incoming.begin(), incoming.end(), [&](const Incoming& value) {
      return value.second.nullIndicator.value == first.nullIndicator.value;
   });
   // This also covers inputs that all lack an indicator: the result then stays never NULL.
   if (sameNull) {
      result.nullIndicator = first.nullIndicator;
      return result;
   }
   ir::IRValue c = condition.value;
   // The condition can replace the phi if it equals the indicator on both edges. With a constant
   // true indicator on the first edge and constant false on the second, condition 1 arrives by the
   // first edge as NULL and condition 0 by the second as not NULL. Swapping the two inputs would
   // break this.
   if (n == 2 && c != ir::IRValue::None) {
      ir::IRValue taken = incoming[0].second.nullIndicator.value, other = incoming[1].second.nullIndicator.value;
      // The first predecessor is the branch taken when the condition holds.
      if ((taken == c || values::UInt1(incoming[0].second.nullIndicator).isConstantTrue()) && (other == c || values::UInt1(incoming[1].second.nullIndicator).isConstantFalse())) {
         result.nullIndicator = condition;
         return result;
      }
   }
   // A phi needs a value from each predecessor, so a missing indicator enters as false.
   values::RawValue phi = codegen.createPhi(values::UInt1::irType(), n);
   for (uint32_t i = 0; i < n; ++i)
      codegen.setPhiIncoming(phi, i, values::UInt1(incoming[i].second.nullIndicator).valueOrFalse(codegen), incoming[i].first);
   result.nullIndicator = phi;
   return result;
}

SqlValue SqlValue::makePersistent(CodeGen& codegen, values::RawValue stringAllocator, bool temporary) const {
   if (!temporary || !type.isDynamicString()) return *this;
   // The run-time call takes a null flag as a real argument, so a missing indicator becomes false
   // here.
   const values::RawValue isNull = values::UInt1(nullIndicator).valueOrFalse(codegen);
   values::RawValue preserved = proxy::StringRuntime::CpreserveTempString::call(stringAllocator, data, isNull);
   // Keeps the original indicator instead of the flag made for the call, so a value that is never
   // NULL remains recognizable as such.
   return SqlValue{preserved, nullIndicator, type};
}

bool SqlValue::getConstant(data128_t& constant) const {
   // Must come first, since the IR builder is reached through the data's codegen pointer.
   if (!data.codegen || data.value == ir::IRValue::None) return false;
   const ir::IRCodegen& ir = data.codegen->getIRBuilder();
   if (nullIndicator.value != ir::IRValue::None && !values::UInt1(nullIndicator).isConstantFalse()) return false;
   // The kind check precedes the 16-byte read below; a constant of another kind, such as Int64,
   // returns false and leaves the output untouched.
   if (!ir.isConstant(data.value) || ir.kindOf(data.value) != ir::Type::Data128) return false;
   constant = ir.record(data.value).constantData128();
   return true;
}

}
