// The error of a constant whose evaluation failed while its code was generated: the compilation goes on, and the
// generated code raises the error when it reaches the constant.
#pragma once

#include "infra/util/RuntimeException.hpp"

namespace norda::codegen {

class [[gnu::visibility("default")]] DeferredError {
   public:
   // Called by generated code with the address of a DeferredError; throws a copy of its error.
   [[noreturn]] static void raise(const void* deferred);

   explicit DeferredError(RuntimeException error) : error(std::move(error)) {}

   private:
   RuntimeException error;
};

}
