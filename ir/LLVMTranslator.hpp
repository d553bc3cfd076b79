// The translation of a compilation unit into one LLVM module: types, declarations with the System V
// calling convention of the host, function bodies and every IR instruction. Declares LLVM types only.
#pragma once

#include "ir/IRContainer.hpp"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace llvm {
class LLVMContext;
class Module;
}

namespace norda::codegen {

// A translated module with the context it lives in; the module goes first.
struct LLVMModuleHolder {
   LLVMModuleHolder();
   LLVMModuleHolder(const LLVMModuleHolder&) = delete;
   LLVMModuleHolder& operator=(const LLVMModuleHolder&) = delete;
   ~LLVMModuleHolder();

   std::unique_ptr<llvm::LLVMContext> context;
   std::shared_ptr<llvm::Module> module;
};

class LLVMTranslator {
   public:
   // The address of the lambda holder through which a function reference calls `function`.
   // The resolver answers an existing holder (null when the function has none yet); for null
   // answers, holderOf gives the backend's own holder and the function is compiled into this module.
   using HolderLookup = std::function<const void*(ir::IRFunction function)>;

   // The name of the run-time function generated code calls on a zero divisor; it raises 22012.
   static const char* const divisionByZeroSymbol;

   LLVMTranslator(const ir::IRContainer& container, std::vector<ir::IRFunction> requested, HolderLookup resolver,
                  HolderLookup holderOf);
   LLVMTranslator(const LLVMTranslator&) = delete;
   LLVMTranslator& operator=(const LLVMTranslator&) = delete;
   ~LLVMTranslator();

   // Translates the requested functions, their callees and referenced functions. IR the
   // translation cannot express raises XX000; the container is only read, so a failed translation
   // can be repeated.
   void translate();

   const std::shared_ptr<LLVMModuleHolder>& getModule() const;
   // Symbol name to native address of every run-time function the module calls.
   const std::unordered_map<std::string, const void*>& getExternalSymbols() const;
   // Functions compiled into the module because a reference to them had no holder, in order of discovery.
   const std::vector<ir::IRFunction>& getFurtherFunctions() const;

   private:
   struct Impl;
   std::unique_ptr<Impl> impl;
};

}
