// Test support: a backend that compiles nothing, for lambdas whose entries are native functions of the test.
#pragma once

#include "rts/runtime/query/Lambda.hpp"

#include <optional>
#include <string>
#include <vector>

namespace norda::test {

// The tracking of lambda work reads only its identity.
class PlainBackend final : public codegen::Backend {
   public:
   void compile(const codegen::ir::IRContainer&, const std::vector<codegen::ir::IRFunction>&, std::string*) override {}
   Lambda getFunction(codegen::ir::IRFunction) override { return Lambda(); }
   uint64_t getMemoryFootprint() const override { return 0; }
   std::optional<uint64_t> getMaxStackSize() const override { return std::nullopt; }
};

}
