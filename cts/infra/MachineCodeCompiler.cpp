// The optimisation pipelines per level, the timing report of slow functions, module verification
// and the compile step of generated code.
#include "cts/infra/MachineCodeCompiler.hpp"

#include "cts/infra/DebugIR.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"

#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/FileSystem.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Transforms/IPO/PassManagerBuilder.h>
#include <llvm/Transforms/InstCombine/InstCombine.h>
#include <llvm/Transforms/Scalar.h>
#include <llvm/Transforms/Scalar/GVN.h>

#include <atomic>
#include <string>

namespace norda {

// Turns a generated LLVM module into callable machine code. A compile runs verification if
// enabled, then the function passes, then the optional debug information, and last hands the
// module to the compile layer, which also answers symbol, footprint and stack-size queries. Impl
// holds the state shared by these steps: the effective level, the layer and the progress check.
// The check is installed as the LLVM context's yield callback while the passes run, so it can
// throw and abandon the work. The settings below are read when the step they control runs.
Setting<bool> verifyLLVMModule(SettingOptions::Mutable, "verify_llvm_module", "Verify the LLVM module?", false);
Setting<bool> jitCodeRegister(SettingOptions::Mutable, "jit_code_register",
   "Registers the jitted code with debuggers/linters; adds compilation time overhead", false);
Setting<bool> jitCreateDebugInfo(SettingOptions::Mutable, "jit_create_debug_info", "Adds debug symbols to generated code",
   false);
Setting<bool> logTargetMachine(SettingOptions::Mutable, "log_target_machine", "Log target machine details", false);
Setting<std::chrono::milliseconds> logThresholdFunctionPassRun(0, "log_threshold_function_pass_run",
   "Logs the Function Name if it exceeds the time limit", std::chrono::milliseconds(60000));

using logging::Level;
using logging::Log;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
   return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Numbers the IR text files of the process.
std::atomic<uint64_t> debugIRFileCounter{0};

// The module's IR text goes to dump<N>.debug-ll in the working directory, and its debug information
// points at that text. The object file carries it as DWARF, which debuggers on this platform read.
void addDebugInfo(llvm::Module& module) {
   llvm::SmallString<256> directory;
   // current_path returns an error code that tests true on failure, in which case the debug
   // information names the relative directory instead.
   if (llvm::sys::fs::current_path(directory)) directory = ".";
   // fetch_add returns the value before the increment, so the first module gets dump0.ll, and
   // modules compiled at the same time on several threads get different numbers.
   std::string fileName = "dump" + std::to_string(debugIRFileCounter.fetch_add(1)) + ".ll";
   llvm::legacy::PassManager passes;
   // The pass manager takes ownership of the raw pointer and deletes the pass.
   passes.add(new llvm::DebugIR(std::string(directory), fileName));
   passes.run(module);
   module.addModuleFlag(llvm::Module::Error, "Dwarf Version", 4);
   // LLVM drops debug metadata from a module that does not carry the debug info version it
   // expects, so this flag has to go with the metadata.
   module.addModuleFlag(llvm::Module::Error, "Debug Info Version", 3);
}

void reportFunctionTime(const llvm::Function& function, Clock::time_point start) {
   // The limit is exclusive: at the default of 60000 ms, a function that takes exactly one minute
   // is not reported.
   if (millisecondsSince(start) <= static_cast<double>(logThresholdFunctionPassRun.get().count())) return;
   Log log(Level::warning, "llvm-function-optimize-run");
   if (!log.active) return;
   log.writer().objectEntry("function-name");
   log.writer().stringValue(function.getName().str());
   log.writer().objectEntry("elapsed-function-optimize-time");
   // The clock is read again here, so the logged time can be slightly above the one compared. It
   // is written in seconds: 61500 ms becomes 61.5.
   log.writer().doubleValue(millisecondsSince(start) / 1000.0);
}

// The function passes of a level. LLVM 16 has lost two knobs of older pipelines: instruction
// combining has no "expensive combines" switch any more (its default set runs), and global value
// numbering has no "no loads" flag (loads are always numbered, which is what every row asks).
void addFunctionPasses(llvm::legacy::FunctionPassManager& passes, int32_t level) {
   // Negative levels use a fixed list of passes instead of LLVM's builder. Level -1 runs six
   // passes; -2 and below add SROA ahead of value numbering and induction variable simplification
   // after the first CFG cleanup.
   if (level <= -1) {
      passes.add(llvm::createInstructionCombiningPass());
      passes.add(llvm::createReassociatePass());
      if (level <= -2) passes.add(llvm::createSROAPass());
      passes.add(llvm::createGVNPass());
      passes.add(llvm::createCFGSimplificationPass());
      if (level <= -2) passes.add(llvm::createIndVarSimplifyPass());
      passes.add(llvm::createAggressiveDCEPass());
      // Aggressive dead-code elimination can leave blocks that do nothing but branch on, so the
      // control flow graph is simplified a second time.
      passes.add(llvm::createCFGSimplificationPass());
      return;
   }
   llvm::PassManagerBuilder builder;
   // The cast relies on the return above: a level of -1 would become 4294967295 here.
   builder.OptLevel = static_cast<unsigned>(level);
   builder.SizeLevel = 0;
   builder.populateFunctionPassManager(passes);
   // At level 0 the builder adds no optimising passes of its own, so value numbering is what cheap
   // code gets.
   if (level == 0) passes.add(llvm::createGVNPass());
}

}

struct MachineCodeCompiler::Impl {
   // With cheap set and level 2, the function passes run as level 0, while the target machine is
   // still created from both arguments and the log shows the requested 2.
   Impl(bool cheap, int32_t level, ProgressCheck check)
      : effectiveLevel(cheap ? 0 : level), layer(createHostTargetMachine(cheap, level)), progressCheck(std::move(check)) {
      Log log(logTargetMachine.get(), Level::trace, "prepare-target-machine");
      if (log.active) {
         log.writer().objectEntry("cheap-compilation");
         log.writer().boolValue(cheap);
         log.writer().objectEntry("optimization-level");
         log.writer().intValue(level);
      }
   }

   // Adapts the std::function to LLVM's plain callback signature; the opaque pointer is the
   // address of progressCheck passed in optimize.
   static void yield(llvm::LLVMContext*, void* check) { (*static_cast<ProgressCheck*>(check))(); }

   void optimize(llvm::Module& module) {
      // A module without functions returns at once, without a call to the progress check.
      if (module.empty()) return;
      llvm::legacy::FunctionPassManager passes(&module);
      addFunctionPasses(passes, effectiveLevel);
      llvm::LLVMContext& context = module.getContext();
      // An empty std::function would throw when called, so the callback is installed only if there
      // is a check.
      if (progressCheck) context.setYieldCallback(&Impl::yield, &progressCheck);
      passes.doInitialization();
      try {
         for (llvm::Function& function : module) {
            Clock::time_point start = Clock::now();
            try {
               passes.run(function);
            } catch (...) {
               // A function whose run was cut short is timed as well, so a slow one that made the
               // check give up still shows in the log.
               reportFunctionTime(function, start);
               throw;
            }
            reportFunctionTime(function, start);
         }
      } catch (...) {
         passes.doFinalization();
         // The context belongs to the caller and may outlive this object, so it must not keep a
         // pointer to progressCheck. The success path clears it too.
         context.setYieldCallback(nullptr, nullptr);
         throw;
      }
      passes.doFinalization();
      context.setYieldCallback(nullptr, nullptr);
      // A last chance to abandon the compilation before code is emitted. The callback is already
      // removed, so a throw here needs no cleanup.
      if (progressCheck) progressCheck();
   }

   void verify(llvm::Module& module) {
      std::string findings;
      llvm::raw_string_ostream stream(findings);
      // verifyModule returns true for a broken module and writes its findings to the stream.
      if (!llvm::verifyModule(module, &stream)) return;
      stream.flush();
      {
         Log log(Level::error, "llvm-module-verification-failed");
         if (log.active) {
            log.writer().objectEntry("llvm-dump");
            log.writer().stringValue(findings);
         }
      }
      // Thrown whether or not the log was active, so a broken module never reaches the optimiser.
      RuntimeException::throwAssertionFailed("The LLVM module does not pass the verification.");
   }

   const int32_t effectiveLevel;
   IRCompileLayer layer;
   ProgressCheck progressCheck;
};

MachineCodeCompiler::MachineCodeCompiler(bool cheap, int32_t optimizationLevel, ProgressCheck progressCheck)
   : impl(std::make_unique<Impl>(cheap, optimizationLevel, std::move(progressCheck))) {}
// The moves and the destructor are defaulted here because unique_ptr needs the complete Impl to
// delete it, and the header only declares that type.
MachineCodeCompiler::MachineCodeCompiler(MachineCodeCompiler&&) noexcept = default;
MachineCodeCompiler& MachineCodeCompiler::operator=(MachineCodeCompiler&&) noexcept = default;
MachineCodeCompiler::~MachineCodeCompiler() = default;

std::unique_ptr<llvm::LLVMContext> MachineCodeCompiler::createContext() {
   initializeNativeTarget();
   return std::make_unique<llvm::LLVMContext>();
}

// The order matters: verification sees the module as it was generated, and debug information is
// added after the passes, so it describes the optimised IR.
void MachineCodeCompiler::compile(std::shared_ptr<llvm::Module> module, const SymbolLookup& lookup) {
   if (verifyLLVMModule.get()) impl->verify(*module);
   impl->optimize(*module);
   if (jitCreateDebugInfo.get()) addDebugInfo(*module);
   impl->layer.setDebuggerRegistration(jitCodeRegister.get());
   impl->layer.addModule(*module, lookup);
}

void MachineCodeCompiler::finishCompiling() noexcept { impl->layer.dropTargetMachine(); }

void MachineCodeCompiler::optimize(llvm::Module& module) {
   impl->optimize(module);
}

void* MachineCodeCompiler::getSymbolAddress(std::string_view name) const {
   return impl->layer.findSymbol(name);
}

uint64_t MachineCodeCompiler::memoryFootprint() const {
   return impl->layer.getMemoryFootprint();
}

uint64_t MachineCodeCompiler::maxStackSize() const {
   return impl->layer.getLargestStackSize();
}

}
