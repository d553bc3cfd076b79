// Emission of LLVM modules to objects in memory, their linking with the run-time linker into our own
// memory manager, symbol resolution and the aggregation of stack-frame sizes.
#include "cts/infra/MCCompiler.hpp"

#include "cts/infra/CompilationCpuFeatures.hpp"
#include "cts/infra/MCMemoryManager.hpp"
#include "infra/osdep/ExportedSymbols.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <llvm/ADT/SmallVector.h>
#include <llvm/ExecutionEngine/JITEventListener.h>
#include <llvm/ExecutionEngine/JITSymbol.h>
#include <llvm/ExecutionEngine/RuntimeDyld.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Object/ObjectFile.h>
#include <llvm/Support/Error.h>
#include <llvm/Support/LEB128.h>
#include <llvm/Support/SmallVectorMemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Target/TargetOptions.h>
#include <llvm/TargetParser/Host.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace norda {

namespace {

constexpr const char* modulePath = "cts/infra/MCCompiler";

// The first error of LLVM's list, as the text it gives.
std::string firstErrorText(llvm::Error error) {
   std::string text;
   llvm::handleAllErrors(std::move(error), [&](const llvm::ErrorInfoBase& info) {
      if (text.empty()) text = info.message();
   });
   return text;
}

// The largest frame recorded in the object's stack-size sections: per function its address
// (8 bytes, resolved by relocation) and its frame size as ULEB128.
uint64_t largestFrameOf(const llvm::object::ObjectFile& object) {
   uint64_t largest = 0;
   for (const llvm::object::SectionRef& section : object.sections()) {
      llvm::Expected<llvm::StringRef> name = section.getName();
      if (!name) {
         llvm::consumeError(name.takeError());
         continue;
      }
      if (*name != ".stack_sizes") continue;
      llvm::Expected<llvm::StringRef> contents = section.getContents();
      if (!contents)
         throw RuntimeException(makeSqlstate("58000"), LocalizedString::fromText(firstErrorText(contents.takeError())));
      const uint8_t* position = contents->bytes_begin();
      const uint8_t* end = contents->bytes_end();
      while (end - position > 8) {
         position += 8;
         unsigned length = 0;
         const char* error = nullptr;
         uint64_t size = llvm::decodeULEB128(position, &length, end, &error);
         if (error) break;
         largest = std::max(largest, size);
         position += length;
      }
   }
   return largest;
}

}

void initializeNativeTarget() {
   static std::once_flag initialized;
   std::call_once(initialized, [] {
      llvm::InitializeNativeTarget();
      llvm::InitializeNativeTargetAsmPrinter();
   });
}

std::unique_ptr<llvm::TargetMachine> createHostTargetMachine(bool cheap, int32_t optimizationLevel, std::string_view features) {
   initializeNativeTarget();
   std::string triple = llvm::sys::getProcessTriple();
   std::string error;
   const llvm::Target* target = llvm::TargetRegistry::lookupTarget(triple, error);
   if (!target) throw RuntimeException(makeSqlstate("XX000"), LocalizedString::fromText(std::move(error)));
   CompilationCpuFeatures& cpu = CompilationCpuFeatures::instance();
   std::string featureList = features.empty() ? cpu.getTargetFeatureString() : std::string(features);
   llvm::TargetOptions options;
   options.EnableFastISel = cheap;
   llvm::CodeGenOpt::Level level = cheap ? llvm::CodeGenOpt::None
                                   : (optimizationLevel < -1 || optimizationLevel > 2) ? llvm::CodeGenOpt::Aggressive
                                                                                       : llvm::CodeGenOpt::Default;
   // For this process: LLVM then picks the large code model, whose absolute addresses reach
   // run-time functions anywhere in the address space.
   std::unique_ptr<llvm::TargetMachine> machine(target->createTargetMachine(
      triple, cpu.getCpuName(), featureList, options, std::nullopt, std::nullopt, level, /*JIT=*/true));
   if (!machine)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "The LLVM target machine does not support machine code emission."));
   return machine;
}

// One linked module: its object while it links, its memory and the linker state that knows its
// symbols. The linker refers to the resolver of its link only while it links.
struct LinkedObject {
   LinkedObject() = default;
   LinkedObject(const LinkedObject&) = delete;
   LinkedObject& operator=(const LinkedObject&) = delete;
   // Debuggers forget the code before its memory goes.
   ~LinkedObject() {
      if (registered) llvm::JITEventListener::createGDBRegistrationListener()->notifyFreeingObject(key());
   }
   llvm::JITEventListener::ObjectKey key() const { return reinterpret_cast<llvm::JITEventListener::ObjectKey>(this); }

   bool registered = false;
   std::unique_ptr<llvm::MemoryBuffer> buffer;
   std::unique_ptr<llvm::object::ObjectFile> object;
   MCMemoryManager memory;
   std::unique_ptr<llvm::RuntimeDyld> linker;
};

struct IRCompileLayer::Impl {
   // Resolves in order: the caller's lookup, the code compiled before, the program's exports.
   class Resolver final : public llvm::JITSymbolResolver {
      public:
      Resolver(const Impl& layer, const SymbolLookup& callerLookup) : layer(layer), callerLookup(callerLookup) {}

      void lookup(const LookupSet& symbols, OnResolvedFunction onResolved) override {
         LookupResult result;
         for (llvm::StringRef name : symbols) {
            void* address = resolve(name);
            if (!address) {
               onResolved(llvm::make_error<llvm::StringError>(
                  "Program used external function '" + name.str() + "' which could not be resolved!",
                  llvm::inconvertibleErrorCode()));
               return;
            }
            result[name] = llvm::JITEvaluatedSymbol(llvm::pointerToJITTargetAddress(address), llvm::JITSymbolFlags::Exported);
         }
         onResolved(std::move(result));
      }
      // The object's own weak definitions are used, never replaced from outside.
      llvm::Expected<LookupSet> getResponsibilitySet(const LookupSet& symbols) override { return symbols; }

      private:
      void* resolve(llvm::StringRef name) const {
         std::string_view text(name.data(), name.size());
         if (callerLookup)
            if (void* address = callerLookup(text)) return address;
         if (void* address = layer.findSymbol(text)) return address;
         return findExportedSymbol(std::string(text).c_str());
      }

      const Impl& layer;
      const SymbolLookup& callerLookup;
   };

   explicit Impl(std::unique_ptr<llvm::TargetMachine> machine) : targetMachine(std::move(machine)) {
      targetMachine->Options.EmitStackSizeSection = true;
   }

   void* findSymbol(std::string_view name) const {
      llvm::StringRef symbol(name.data(), name.size());
      for (const auto& linked : objects)
         if (llvm::JITEvaluatedSymbol found = linked->linker->getSymbol(symbol))
            return llvm::jitTargetAddressToPointer<void*>(found.getAddress());
      return nullptr;
   }

   // The module's object file in memory.
   std::unique_ptr<llvm::MemoryBuffer> emit(llvm::Module& module) {
      llvm::SmallVector<char, 0> bytes;
      {
         llvm::raw_svector_ostream stream(bytes);
         llvm::legacy::PassManager passes;
         if (targetMachine->addPassesToEmitFile(passes, stream, nullptr, llvm::CGFT_ObjectFile, /*DisableVerify=*/true))
            throw RuntimeException(makeSqlstate("XX000"),
                                   LocalizedString(modulePath, "The LLVM target machine does not support machine code emission."));
         passes.run(module);
      }
      return std::make_unique<llvm::SmallVectorMemoryBuffer>(std::move(bytes), "<in-memory object>", /*RequiresNullTerminator=*/false);
   }

   void link(LinkedObject& linked, const SymbolLookup& lookup) {
      Resolver resolver(*this, lookup);
      linked.linker = std::make_unique<llvm::RuntimeDyld>(linked.memory, resolver);
      llvm::RuntimeDyld& linker = *linked.linker;
      std::unique_ptr<llvm::RuntimeDyld::LoadedObjectInfo> loaded = linker.loadObject(*linked.object);
      if (!linker.hasError()) linker.resolveRelocations();
      if (linker.hasError())
         throw RuntimeException(makeSqlstate("XX000"), LocalizedString::fromText(linker.getErrorString().str()));
      linker.registerEHFrames();
      std::string error;
      if (linked.memory.finalizeMemory(&error))
         throw RuntimeException(makeSqlstate("XX000"), LocalizedString::fromText(std::move(error)));
      if (registerWithDebuggers && loaded) {
         llvm::JITEventListener::createGDBRegistrationListener()->notifyObjectLoaded(linked.key(), *linked.object, *loaded);
         linked.registered = true;
      }
   }

   std::unique_ptr<llvm::TargetMachine> targetMachine;
   bool registerWithDebuggers = false;
   uint64_t largestStackSize = 0;
   // In the order of their modules.
   std::vector<std::unique_ptr<LinkedObject>> objects;
};

IRCompileLayer::IRCompileLayer(std::unique_ptr<llvm::TargetMachine> targetMachine)
   : impl(std::make_unique<Impl>(std::move(targetMachine))) {}

IRCompileLayer::~IRCompileLayer() = default;

void IRCompileLayer::dropTargetMachine() noexcept { impl->targetMachine.reset(); }

void IRCompileLayer::addModule(llvm::Module& module, const SymbolLookup& lookup) {
   if (!impl->targetMachine)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "The compile layer takes no more modules."));
   // A module made without a target gets the host's, which its code runs on.
   if (module.getTargetTriple().empty()) module.setTargetTriple(impl->targetMachine->getTargetTriple().str());
   if (module.getDataLayout().isDefault()) module.setDataLayout(impl->targetMachine->createDataLayout());
   auto linked = std::make_unique<LinkedObject>();
   linked->buffer = impl->emit(module);
   llvm::Expected<std::unique_ptr<llvm::object::ObjectFile>> object =
      llvm::object::ObjectFile::createObjectFile(linked->buffer->getMemBufferRef());
   if (!object) throw RuntimeException(makeSqlstate("58000"), LocalizedString::fromText(firstErrorText(object.takeError())));
   linked->object = std::move(*object);
   impl->largestStackSize = std::max(impl->largestStackSize, largestFrameOf(*linked->object));
   impl->link(*linked, lookup);
   // The linker copied the sections and symbols out, and a debugger's registration keeps a copy
   // of its own: the object file in memory is needed no longer.
   linked->object.reset();
   linked->buffer.reset();
   impl->objects.push_back(std::move(linked));
}

void IRCompileLayer::setDebuggerRegistration(bool enabled) noexcept {
   impl->registerWithDebuggers = enabled;
}

void* IRCompileLayer::findSymbol(std::string_view name) const {
   return impl->findSymbol(name);
}

uint64_t IRCompileLayer::getLargestStackSize() const noexcept {
   return impl->largestStackSize;
}

uint64_t IRCompileLayer::getMemoryFootprint() const noexcept {
   uint64_t total = 0;
   for (const auto& linked : impl->objects) total += linked->memory.getReservedSize();
   return total;
}

}
