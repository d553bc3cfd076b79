// Machine code from LLVM modules: each module is emitted as an object in memory, linked into memory
// of its own, finalised and measured for its largest stack frame. Declares LLVM types only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace llvm {
class Module;
class TargetMachine;
}

namespace norda {

// The address of a symbol that a module uses but does not define, or null when the lookup does
// not know it.
using SymbolLookup = std::function<void*(std::string_view name)>;

// Makes LLVM's native target usable, once per process; every function here that needs it calls it.
void initializeNativeTarget();

// A target machine for code that runs in this process, on the host processor with its features
// (features lists "+name" and "-name" entries; empty takes the compilation CPU features).
// Cheap compilation selects instructions fast without code-generation optimisation; otherwise
// optimization levels outside -1 to 2 optimise aggressively and -1 to 2 take LLVM's default level.
std::unique_ptr<llvm::TargetMachine> createHostTargetMachine(bool cheap, int32_t optimizationLevel, std::string_view features = {});

// The compile and link step of the machine-code compiler; used by one thread at a time. The code of
// every module added stays valid, with its unwind data registered, as long as the layer lives.
class IRCompileLayer {
   public:
   // The target machine is the layer's from now on; its objects are made with a stack-size section.
   explicit IRCompileLayer(std::unique_ptr<llvm::TargetMachine> targetMachine);
   IRCompileLayer(const IRCompileLayer&) = delete;
   IRCompileLayer& operator=(const IRCompileLayer&) = delete;
   ~IRCompileLayer();

   // Emits, links and finalises the module. Symbols the module uses but does not define are
   // resolved by lookup first, then among the code already compiled by this layer, then among the
   // program's exported symbols. Throws norda::RuntimeException: XX000 "The LLVM target machine
   // does not support machine code emission.", 58000 with LLVM's text when the object cannot be
   // read back, XX000 with the linker's text (an unresolved symbol) or the text of a failed page
   // protection, and the memory manager's errors. A failed module leaves nothing behind; the
   // layer stays usable and keeps its largest stack size.
   void addModule(llvm::Module& module, const SymbolLookup& lookup);
   // Frees the target machine once no module is to come: it caches a subtarget per function
   // attribute set, a few hundred KB that code kept for a table's lifetime would hold for nothing.
   // The compiled code stays; a later addModule raises XX000.
   void dropTargetMachine() noexcept;

   // Modules added from now on are announced to debuggers (LLVM's debugger-registration
   // interface) when enabled; each stays registered until the layer is destroyed.
   void setDebuggerRegistration(bool enabled) noexcept;

   // The address of a symbol compiled by this layer (the earliest module defining it wins), null
   // when none does.
   void* findSymbol(std::string_view name) const;

   // The largest stack frame in bytes of every function compiled so far (0 before any).
   uint64_t getLargestStackSize() const noexcept;
   // Bytes reserved for the code and data of every module compiled so far.
   uint64_t getMemoryFootprint() const noexcept;

   private:
   struct Impl;
   std::unique_ptr<Impl> impl;
};

}
