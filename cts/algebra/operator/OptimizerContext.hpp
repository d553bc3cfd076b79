// What an operator being optimized learns from above: the IUs read higher up and whether duplicates matter.
#pragma once

#include "cts/algebra/IUSet.hpp"

#include <cstdint>

namespace norda {

namespace algebra {
class Operator;
}

class OptimizerContext {
   public:
   enum class DuplicateMode : uint8_t { Sensitive = 0, Inherit = 1, Insensitive = 2 };

   explicit OptimizerContext(algebra::IUSet&& required) : required(std::move(required)) {}
   OptimizerContext(const OptimizerContext&) = default;
   OptimizerContext(OptimizerContext&&) = default;

   // The context of an input of op: the parent's required IUs (moved out of the parent) and the
   // IUs op's own expressions read; the flag by the mode.
   static OptimizerContext forInput(OptimizerContext&& parent, const algebra::Operator& op, DuplicateMode mode);
   // The same from a parent that stays unchanged, for operators with two inputs.
   static OptimizerContext forInput(const OptimizerContext& parent, const algebra::Operator& op, DuplicateMode mode);
   void addRequired(const algebra::IUSet& ius) { required.insertAll(ius); }

   algebra::IUSet required;
   bool duplicateInsensitive = false;
};

}
