// The IR debug-information pass: a line table from the printed module, a compile unit, subprograms
// for the defined functions, locations for their instructions, and type nodes for signatures.
#include "cts/infra/DebugIR.hpp"

#include <llvm/BinaryFormat/Dwarf.h>
#include <llvm/IR/AssemblyAnnotationWriter.h>
#include <llvm/IR/DIBuilder.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/DebugInfo.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/FileSystem.h>
#include <llvm/Support/FormattedStream.h>
#include <llvm/Support/Path.h>
#include <llvm/Support/raw_ostream.h>

#include <unordered_map>

namespace llvm {

// Gives a module debug information whose source file is the module's own printed text, so that a
// debugger can show the IR itself. The pass first drops the old instruction locations and compile
// units, then an updater prints the module into a null stream to learn the line of each value.
// From those lines it builds subprograms and instruction locations, with type nodes cached per
// LLVM type. The finished module is written to the named file last, so the text includes the new
// metadata.
char DebugIR::ID = 0;

namespace {

// Records the 1-based line on which each function, global value and instruction is printed; the
// first line a value appears on wins.
class ValueToLineMap final : public AssemblyAnnotationWriter {
   public:
   ~ValueToLineMap() override = default;

   // The printer calls this hook ahead of a function's text and the next one after an
   // instruction's text, before the line break, so the stream's position gives the line in both
   // cases.
   void emitFunctionAnnot(const Function* function, formatted_raw_ostream& out) override { record(function, out); }
   void printInfoComment(const Value& value, formatted_raw_ostream& out) override { record(&value, out); }

   // Leaves line untouched when the value was not printed, so callers have to test the result.
   bool lookup(const Value* value, unsigned& line) const {
      auto found = lines.find(value);
      if (found == lines.end()) return false;
      line = found->second;
      return true;
   }

   private:
   void record(const Value* value, formatted_raw_ostream& out) {
      out.flush();
      lines.emplace(value, out.getLine() + 1);
   }

   std::unordered_map<const Value*, unsigned> lines;
};

std::string printedName(Type* type) {
   if (!type) return "Printing <null> Type";
   std::string text;
   raw_string_ostream out(text);
   type->print(out);
   return out.str();
}

// One run over one module.
class DebugInfoUpdater {
   public:
   DebugInfoUpdater(Module& module, StringRef directory, StringRef fileName)
      : module(module), builder(module), layout(module.getDataLayout()), directory(directory), fileName(fileName) {}

   void run() {
      if (module.getFunctionList().empty()) return;
      raw_null_ostream sink;
      // The text is discarded, but the formatted stream around the sink still counts its lines.
      // This has to precede every lookup.
      module.print(sink, &lines);
      // Collects the subprograms present before this run; those created below do not enter the
      // finder.
      finder.processModule(module);

      file = builder.createFile(fileName, directory);
      unit = builder.createCompileUnit(dwarf::DW_LANG_C99, file, "LLVM Version 5.0", false, "", 0);
      for (Function& function : module) {
         // The function comes before its instructions, because their locations need its subprogram
         // as scope.
         describeFunction(function);
         for (BasicBlock& block : function)
            for (Instruction& instruction : block) locate(function, instruction);
      }
      // Completes the nodes the builder left open, so no node may be created through it
      // afterwards.
      builder.finalize();
   }

   private:
   void describeFunction(Function& function) {
      if (function.isDeclaration() || subprograms.count(&function)) return;
      SmallVector<Metadata*, 8> signature;
      // The first element is the return type, null for void, and the parameters follow: void (i32,
      // ptr) gives null, i32, ptr.
      signature.push_back(typeNode(function.getReturnType()));
      for (Type* parameter : function.getFunctionType()->params()) signature.push_back(typeNode(parameter));
      DISubroutineType* subroutine = builder.createSubroutineType(builder.getOrCreateTypeArray(signature));

      unsigned line = 0, scopeLine = 0;
      if (!lines.lookup(&function, line) || function.empty() || function.getEntryBlock().empty()) return;
      // The scope line is that of the first instruction, where the body begins, while line is that
      // of the function itself.
      if (!lines.lookup(&function.getEntryBlock().front(), scopeLine)) return;

      auto flags = DISubprogram::SPFlagDefinition;
      if (function.hasInternalLinkage()) flags |= DISubprogram::SPFlagLocalToUnit;
      DISubprogram* subprogram = builder.createFunction(unit, function.getName(), function.getName(), file, line,
                                                        subroutine, scopeLine, DINode::FlagPrototyped, flags);
      // LLVM's verifier expects an instruction's location to lie in the subprogram attached to its
      // function.
      function.setSubprogram(subprogram);
      subprograms[&function] = subprogram;
   }

   void locate(Function& function, Instruction& instruction) {
      unsigned line = 0;
      if (!lines.lookup(&instruction, line)) return;
      DISubprogram* scope = nullptr;
      if (auto found = subprograms.find(&function); found != subprograms.end()) scope = found->second;
      else
         for (DISubprogram* candidate : finder.subprograms())
            if (candidate->getName() == function.getName()) scope = candidate;
      if (!scope) return;
      // Column 0 means that no column is known.
      instruction.setDebugLoc(DILocation::get(module.getContext(), line, 0, scope));
   }

   DIType* typeNode(Type* type) {
      if (!type || type->isVoidTy()) return nullptr;
      // LLVM keeps one object per distinct type in a context, so the pointer serves as the key.
      if (auto found = types.find(type); found != types.end()) return found->second;
      DIType* node = nullptr;
      if (type->isIntegerTy()) {
         node = builder.createBasicType(printedName(type), type->getPrimitiveSizeInBits(), dwarf::DW_ATE_unsigned);
      } else if (type->isFloatingPointTy()) {
         node = builder.createBasicType(printedName(type), type->getPrimitiveSizeInBits(), dwarf::DW_ATE_float);
      } else if (auto* structType = dyn_cast<StructType>(type)) {
         // Returns directly because structNode enters its node in the cache itself.
         return structNode(structType);
      } else if (auto* arrayType = dyn_cast<ArrayType>(type)) {
         DIType* element = typeNode(arrayType->getElementType());
         // The subrange holds a lower bound and a count: [4 x i32] gives 0 and 4, with a size of
         // 128 bits. The alignment is converted from bytes to bits.
         Metadata* range = builder.getOrCreateSubrange(0, static_cast<int64_t>(arrayType->getNumElements()));
         node = builder.createArrayType(layout.getTypeAllocSizeInBits(type), layout.getPrefTypeAlign(type).value() * 8,
                                        element, builder.getOrCreateArray(range));
      } else if (type->isPointerTy()) {
         // Pointers are opaque: there is no pointee whose node could be shared.
         node = builder.createPointerType(nullptr, layout.getPointerSizeInBits(), layout.getPrefTypeAlign(type).value() * 8,
                                          std::nullopt, printedName(type));
      } else {
         // Takes the remaining types, such as vectors: <4 x i32> becomes one basic type of 128
         // bits. getFixedValue requires a size that is not scalable.
         node = builder.createBasicType(printedName(type), type->getPrimitiveSizeInBits().getFixedValue(),
                                        dwarf::DW_ATE_signed);
      }
      types[type] = node;
      return node;
   }

   // Remembered before its members are made, so that a structure reaching itself ends.
   DIType* structNode(StructType* type) {
      // An opaque structure has no layout to ask for, so its size, alignment and offsets stay
      // zero.
      bool sized = type->isSized();
      uint64_t size = sized ? layout.getTypeAllocSizeInBits(type) : 0;
      uint32_t alignment = sized ? layout.getABITypeAlign(type).value() * 8 : 0;
      DICompositeType* node = builder.createStructType(unit, type->hasName() ? type->getName() : "", file, 0, size,
                                                       alignment, DINode::FlagZero, nullptr, DINodeArray());
      types[type] = node;
      SmallVector<Metadata*, 8> members;
      const StructLayout* offsets = sized ? layout.getStructLayout(type) : nullptr;
      for (unsigned i = 0; i < type->getNumElements(); ++i) {
         Type* elementType = type->getElementType(i);
         DIType* element = typeNode(elementType);
         uint64_t elementSize = elementType->isSized() ? layout.getTypeAllocSizeInBits(elementType) : 0;
         // Members carry no name, as LLVM structure fields have none, and are told apart by
         // offset. In { i8, i32 } with the usual alignment they lie at bits 0 and 32 of 64.
         members.push_back(builder.createMemberType(node, "", file, 0, elementSize, 0,
                                                    offsets ? offsets->getElementOffsetInBits(i) : 0,
                                                    DINode::FlagZero, element));
      }
      // The members name node as their scope, so it was created with an empty list that is filled
      // now.
      builder.replaceArrays(node, builder.getOrCreateArray(members));
      return node;
   }

   Module& module;
   DIBuilder builder;
   const DataLayout& layout;
   // This and fileName are views of the pass's own strings, which must outlive the run.
   StringRef directory;
   StringRef fileName;
   ValueToLineMap lines;
   DebugInfoFinder finder;
   DIFile* file = nullptr;
   DICompileUnit* unit = nullptr;
   std::unordered_map<const Function*, DISubprogram*> subprograms;
   std::unordered_map<Type*, DIType*> types;
};

}

DebugIR::DebugIR(std::string directory, std::string fileName)
   : ModulePass(ID), directory(std::move(directory)), fileName(std::move(fileName)) {}

DebugIR::~DebugIR() = default;

bool DebugIR::runOnModule(Module& module) {
   // Replaces the last extension, so query.ll becomes query.debug-ll; a name without a dot stays.
   // It happens before the updater runs, so that the debug information names the file written
   // below.
   if (size_t dot = fileName.rfind('.'); dot != std::string::npos) fileName = fileName.substr(0, dot) + ".debug-ll";

   // Old locations point into scopes of earlier debug information and would otherwise remain on
   // instructions that get no new one.
   for (Function& function : module)
      for (BasicBlock& block : function)
         for (Instruction& instruction : block) instruction.setDebugLoc(DebugLoc());
   // The builder lists its compile unit under this same name, so the old list has to go before the
   // updater runs.
   if (NamedMDNode* units = module.getNamedMetadata("llvm.dbg.cu")) module.eraseNamedMetadata(units);

   DebugInfoUpdater(module, directory, fileName).run();

   SmallString<256> path(directory);
   sys::path::append(path, fileName);
   std::error_code error;
   raw_fd_ostream out(path, error, sys::fs::OF_Text);
   // The text is a debugging aid: a directory that cannot be written leaves the module compilable.
   if (!error) module.print(out, nullptr);
   // The module has changed even when the file could not be written.
   return true;
}

}
