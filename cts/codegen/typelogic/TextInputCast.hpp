// The cast of a character value into another type through that type's text-input run-time functions, in the
// request's error mode.
#pragma once

#include "cts/codegen/builder/ProxyMethod.hpp"
#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::codegen {

class CodeGen;

// The raising, the masking and the known-safe input function of one type, each taking (string allocator, type,
// text), the masking one a failure flag after them. A NULL text is not read: the function would take whatever
// the value's bytes hold; its result is the zero of the target's kind. In Mask mode failure is set.
TypeLogic::Value emitTextInputCast(CodeGen& codegen, const TypeLogic::CastRequest& request, ir::IRValue& failure,
   const values::ProxyMethod& raising, const values::ProxyMethod& masking, const values::ProxyMethod& knownSafe);

// The cast from the string types by a type's three text-input functions, given the query's string allocator.
class TextInputCastLogic final : public TypeLogic::CastLogic {
   public:
   TextInputCastLogic(const values::ProxyMethod& raising, const values::ProxyMethod& masking, const values::ProxyMethod& knownSafe)
      : raising(raising), masking(masking), knownSafe(knownSafe) {}
   TypeLogic::Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, ir::IRValue& failure) const override;

   private:
   const values::ProxyMethod& raising;
   const values::ProxyMethod& masking;
   const values::ProxyMethod& knownSafe;
};

}
