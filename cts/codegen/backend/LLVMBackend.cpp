// Machine code of a unit: translation into an LLVM module, compilation with the machine-code
// compiler at optimization_level (or, with compile_shared in debug builds, into a shared library), and the
// filling of the unit's lambda holders.
#include "cts/codegen/backend/LLVMBackend.hpp"

#include "cts/codegen/backend/SharedLibraryCompilation.hpp"
#include "cts/infra/MachineCodeCompiler.hpp"
#include "infra/util/LocalizedString.hpp"
#include "ir/IRContainer.hpp"
#include "ir/LLVMTranslator.hpp"

#include <llvm/IR/Module.h>
#include <llvm/Support/raw_ostream.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <variant>

namespace norda::codegen {

// Turns a set of IR functions into callable machine code behind lambda holders. Each compile
// allocates a fresh holder table, translates the functions into one LLVM module, generates code in
// memory or through a shared library, and finally writes the code addresses into the holders. The
// translator receives holder addresses before any code exists, so the table must not move between
// translation and filling. Lambdas handed out by getFunction point into that same table, and the
// code they enter lives as long as the code member keeps it.
Setting<int> optimizationLevel(0, "optimization_level",
   "Optimization level (-2 = more optimizations than -1, -1 = default, a few hand-picked optimizations, 0 = LLVM -O0, "
   "1 = LLVM -O1, 2 = LLVM -O2, 3 = LLVM -O3)",
   -1, std::make_unique<OptimizationLevelSettingInterpreter>());

SettingInterpretationResult<int> OptimizationLevelSettingInterpreter::interpret(const char* text) const {
   // Only this word is matched as text. Everything else goes through atoi, which gives 0 when the
   // text does not start with a number.
   if (std::strcmp(text, "old") == 0) return -2;
   return std::atoi(text);
}

std::string OptimizationLevelSettingInterpreter::toString(const int& value) const {
   switch (value) {
      case -2: return "old";
      case -1: return "default";
      case 0: return "LLVM -O0";
      case 1: return "LLVM -O1";
      case 2: return "LLVM -O2";
      case 3: return "LLVM -O3";
      default: return std::to_string(value);
   }
}

// Holds everything that must stay at a fixed address or alive while lambdas are in use. It also
// keeps a reference to the owning backend, which is why the backend must not be copied.
struct LLVMBackend::Impl {
   Impl(LLVMBackend& owner, FunctionResolver resolver, bool cheap, ProgressCheck progressCheck)
      : owner(owner), resolver(std::move(resolver)), cheap(cheap), progressCheck(std::move(progressCheck)) {}

   void compile(const ir::IRContainer& container, const std::vector<ir::IRFunction>& functions, std::string* dump);

   LLVMBackend& owner;
   FunctionResolver resolver;
   bool cheap;
   ProgressCheck progressCheck;
   // What the holders point into: the compiler with its code, or the loaded library; replaced
   // by every compile that succeeds.
   std::variant<std::monostate, std::unique_ptr<MachineCodeCompiler>, SharedLibrary> code;
   // Run-time functions the modules call, accumulated over the compiles.
   std::unordered_map<std::string, const void*> externalSymbols;
   // One holder per function of the latest container, by function id - 1.
   std::unique_ptr<LambdaHolder[]> holders;
   size_t holderCount = 0;
};

void LLVMBackend::Impl::compile(const ir::IRContainer& container, const std::vector<ir::IRFunction>& functions,
                                std::string* dump) {
   holderCount = container.functions.size();
   // make_unique value-initialises the array, so a function that is never filled below keeps a
   // zero entry.
   holders = std::make_unique<LambdaHolder[]>(holderCount);
   LambdaHolder* table = holders.get();

   // The translator gets two sources of holder addresses: the resolver passed in by the creator of
   // the backend, and this compile's own table. Function ids start at 1, so id 1 maps to slot 0.
   LLVMTranslator translator(
      container, functions,
      [this](ir::IRFunction function) -> const void* { return resolver(function).getHolder(); },
      [table](ir::IRFunction function) -> const void* { return &table[static_cast<uint32_t>(function) - 1]; });
   translator.translate();
   // emplace keeps the address already stored when a name turns up again in a later compile.
   for (const auto& [name, address] : translator.getExternalSymbols()) externalSymbols.emplace(name, address);
   llvm::Module& module = *translator.getModule()->module;
   if (dump) {
      std::string text;
      llvm::raw_string_ostream stream(text);
      module.print(stream, nullptr);
      stream.flush();
      *dump = std::move(text);
   }

   // In release builds the first operand is a constant false, so the setting is not even read.
   if (sharedLibraryRoadAvailable && compileShared.get()) {
      code = compileToSharedLibrary(module, translator.getExternalSymbols(), cheap, progressCheck);
   } else {
      auto compiler = std::make_unique<MachineCodeCompiler>(cheap, optimizationLevel.get(), progressCheck);
      // The compiler asks here for the names that the module leaves undefined; a name that the
      // translator did not report gives null.
      compiler->compile(translator.getModule()->module, [this](std::string_view name) -> void* {
         auto found = externalSymbols.find(std::string(name));
         return found == externalSymbols.end() ? nullptr : const_cast<void*>(found->second);
      });
      // Each compile has a compiler of its own, which keeps only the code from now on.
      compiler->finishCompiling();
      // Assigning drops the code of the previous compile. This happens only after the new
      // compilation has succeeded, so an exception before this point leaves the old code in place.
      code = std::move(compiler);
   }
   // After the branches above, the variant holds either a library or a compiler, so the second
   // std::get cannot meet the empty state.
   auto symbolOf = [this](const std::string& name) -> const void* {
      if (auto* library = std::get_if<SharedLibrary>(&code)) return library->getSymbol(name.c_str());
      return std::get<std::unique_ptr<MachineCodeCompiler>>(code)->getSymbolAddress(name);
   };

   auto fill = [&](ir::IRFunction function) {
      LambdaHolder& holder = table[static_cast<uint32_t>(function) - 1];
      // Fills one slot: the owner leads from a holder back to this backend, the entry is the
      // address found under the function's IR name, and the context starts out null.
      holder.owner = &owner;
      holder.entry.exchange(symbolOf(container.function(function).name));
      holder.context.store(nullptr);
   };
   // The translator's further functions need entries too, because generated code can reach them
   // through the table even though the caller did not list them.
   for (ir::IRFunction function : translator.getFurtherFunctions()) fill(function);
   for (ir::IRFunction function : functions) fill(function);
}

LLVMBackend::LLVMBackend(FunctionResolver resolver, bool cheap, ProgressCheck progressCheck)
   : impl(std::make_unique<Impl>(*this, std::move(resolver), cheap, std::move(progressCheck))) {}

LLVMBackend::~LLVMBackend() = default;

void LLVMBackend::compile(const ir::IRContainer& container, const std::vector<ir::IRFunction>& functions,
                          std::string* dump) {
   impl->compile(container, functions, dump);
}

// Needs an earlier compile and an id from 1 up to that container's function count; neither is
// checked.
Lambda LLVMBackend::getFunction(ir::IRFunction function) {
   return Lambda(&impl->holders[static_cast<uint32_t>(function) - 1]);
}

uint64_t LLVMBackend::getMemoryFootprint() const {
   auto* compiler = std::get_if<std::unique_ptr<MachineCodeCompiler>>(&impl->code);
   // Counts only code held by the in-memory compiler; before the first compile, and for a shared
   // library, the result is 0.
   return compiler ? (*compiler)->memoryFootprint() + sizeof(Impl) : 0;
}

std::optional<uint64_t> LLVMBackend::getMaxStackSize() const {
   auto* compiler = std::get_if<std::unique_ptr<MachineCodeCompiler>>(&impl->code);
   // Without an in-memory compiler no stack size is known, which is reported as no value rather
   // than as 0.
   if (!compiler) return std::nullopt;
   return (*compiler)->maxStackSize();
}

}
