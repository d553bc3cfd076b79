// The backend that compiles a unit into VM code and hands out lambdas whose holders native code
// calls: entry(arguments..., holder) runs the interpreted function.
#pragma once

#include "rts/runtime/query/Lambda.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norda::codegen {

class VMCodeObject;

class VMBackend final : public Backend {
   public:
   explicit VMBackend(FunctionResolver resolver);
   ~VMBackend() override;
   VMBackend(const VMBackend&) = delete;
   VMBackend& operator=(const VMBackend&) = delete;

   // Translates the listed functions, their callees and every function whose address the code
   // takes. A failed compile leaves the previous code and lambdas as they were.
   void compile(const ir::IRContainer& container, const std::vector<ir::IRFunction>& functions,
                std::string* dump) override;
   // The holder of a function of the latest compile: filled for the listed and address-taken
   // functions, all zero for the others.
   Lambda getFunction(ir::IRFunction function) override;
   uint64_t getMemoryFootprint() const override;
   std::optional<uint64_t> getMaxStackSize() const override { return std::nullopt; }

   // The code of the latest compile; null before the first.
   const VMCodeObject* getCode() const;

   private:
   struct Impl;
   std::unique_ptr<Impl> impl;
};

// Runs the VM function a lambda of a VM backend designates, with its arguments packed back to
// back in parameter order, whatever its signature; the result is written to the result buffer.
// Must run on a thread whose stack base is marked.
void runVMLambda(Lambda lambda, void* result, const void* packedArguments);

}
