// The interface through which translators declare an exported run-time function to the IR.
#pragma once

#include "ir/IRContainer.hpp"
#include "ir/Type.hpp"

#include <cstdint>

namespace norda::codegen {

class CodeGen;

namespace values {

// The IR signature of a run-time function; for a member function argument 0 is the object.
struct ProxySignature {
   ir::Type result;
   // count types in call order, in storage that lives as long as the process; not read when count is 0.
   const ir::Type* arguments = nullptr;
   uint64_t count = 0;
};

// The compile-time proxy of one run-time function. Proxies hold no state; each has one static,
// constant-initialised instance.
class ProxyMethod {
   public:
   constexpr ProxyMethod() noexcept = default;
   virtual constexpr ~ProxyMethod() = default;

   virtual ProxySignature getSignature() const = 0;
   // Declares the function in the IR program that codegen builds (once per program) and returns its id.
   virtual ir::IRFunction declare(CodeGen& codegen) const = 0;
};

}

}
