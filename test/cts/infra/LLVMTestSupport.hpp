// Test support for the LLVM translation: a unit translated, checked by the module verifier and
// compiled to machine code, with its functions found by their IR names.
#pragma once

#include "cts/infra/MachineCodeCompiler.hpp"
#include "ir/IRContainer.hpp"
#include "ir/LLVMTranslator.hpp"

#include <gtest/gtest.h>

#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <string>
#include <vector>

namespace norda::codegen::test {

class CompiledUnit {
   public:
   // Every function of the unit that has blocks is requested unless given; function references
   // without a holder of their own get `holders`' entries.
   CompiledUnit(const ir::IRContainer& unit, bool optimized, std::vector<ir::IRFunction> requested = {},
                LLVMTranslator::HolderLookup resolver = {}, std::vector<const void*>* holders = nullptr)
      : compiler(!optimized, optimized ? 2 : 0) {
      if (requested.empty())
         for (uint32_t id = 1; id <= unit.functions.size(); ++id)
            if (unit.functions[id - 1].firstBlock) requested.push_back(ir::IRFunction{id});
      LLVMTranslator translator(unit, requested, std::move(resolver), [holders](ir::IRFunction id) -> const void* {
         return holders ? &(*holders)[static_cast<uint32_t>(id) - 1] : nullptr;
      });
      translator.translate();
      module = translator.getModule();
      std::string findings;
      llvm::raw_string_ostream stream(findings);
      verified = !llvm::verifyModule(*module->module, &stream);
      stream.flush();
      EXPECT_TRUE(verified) << findings;
      if (!verified) return;
      const auto& symbols = translator.getExternalSymbols();
      compiler.compile(module->module, [&](std::string_view name) -> void* {
         auto found = symbols.find(std::string(name));
         return found == symbols.end() ? nullptr : const_cast<void*>(found->second);
      });
      for (uint32_t id = 1; id <= unit.functions.size(); ++id) names.push_back(unit.functions[id - 1].name);
   }

   template <class Signature>
   Signature* get(ir::IRFunction id) const {
      void* address = compiler.getSymbolAddress(names.at(static_cast<uint32_t>(id) - 1));
      EXPECT_NE(address, nullptr);
      return reinterpret_cast<Signature*>(address);
   }

   bool verified = false;

   private:
   MachineCodeCompiler compiler;
   std::shared_ptr<LLVMModuleHolder> module;
   std::vector<std::string> names;
};

}
