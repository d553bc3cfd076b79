// The korvane hash as the tuple hash of its arguments, without collations.
#include "cts/codegen/hash/ValueHashFunction.hpp"

#include "cts/codegen/hash/Hash.hpp"
#include "cts/codegen/builder/SqlValue.hpp"

#include <vector>

namespace norda::codegen {

namespace {

// Converts the arguments to SqlValues and leaves the mixing to Hash::hashValues, so it holds no
// state and one constant object can serve each caller.
struct ValueHash final : TypeLogic::NaryFunctionLogic {
   TypeLogic::Value emitNary(CodeGen& codegen, std::span<const TypeLogic::Value> arguments) const override {
      std::vector<SqlValue> values;
      for (const TypeLogic::Value& argument : arguments) values.push_back(SqlValue::fromLogic(codegen, argument));
      // One null collator per value: the two lists must match in length, because they are paired
      // by position.
      std::vector<const Collator*> collators(values.size(), nullptr);
      values::RawValue hash = Hash::hashValues(codegen, values, collators, Hash::HashMethod::Default);
      return {hash.value, ir::IRValue::None, Type(TypeTag::BigInt, false)};
   }
};

const ValueHash valueHashFunction;

}

const TypeLogic::NaryFunctionLogic& valueHash() { return valueHashFunction; }

}
