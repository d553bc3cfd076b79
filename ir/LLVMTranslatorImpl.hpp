// The state of one LLVM translation, shared by the module half and the instruction half; included
// only by their .cpp files, since it pulls in LLVM.
#pragma once

#include "ir/LLVMTranslator.hpp"

#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <set>
#include <unordered_map>
#include <vector>

namespace norda::codegen {

// How one IR parameter travels under System V.
struct ParameterLowering {
   enum Form : uint8_t {
      // One LLVM argument of the value form.
      Plain,
      // A 16-byte value in two i64 arguments (two integer registers).
      Split,
      // A 16-byte value on the stack: a pointer argument with byval, align 8.
      ByValue
   };
   Form form;
   llvm::Attribute::AttrKind extension;
   // Index of its first LLVM argument.
   unsigned firstArgument;
};

// The LLVM form of one signature.
struct CallLowering {
   std::vector<ParameterLowering> parameters;
   llvm::Attribute::AttrKind resultExtension;
   llvm::FunctionType* type;
   bool hasMemoryArgument;
};

struct LLVMTranslator::Impl {
   Impl(const ir::IRContainer& container, std::vector<ir::IRFunction> requested, HolderLookup resolver, HolderLookup holderOf);

   void translate();

   // Types.
   llvm::Type* valueType(uint8_t kind);
   llvm::Type* memoryType(uint8_t kind);
   llvm::Type* typeOf(uint32_t typeIndex);
   llvm::Type* translateType(const ir::Type& type);
   const std::vector<unsigned>& layoutOf(const ir::Type& type);

   // Signatures. Arguments of run-time (native) functions are extended as their signedness says
   // and their narrow results are read in their own width, since g++ leaves the upper bits
   // undefined. Generated functions, which C++ may call too, read narrow arguments in their own
   // width and zero-extend narrow results; bool travels zero-extended everywhere.
   CallLowering lower(uint8_t resultKind, const std::vector<ir::ParameterInfo>& parameters, bool native);
   llvm::AttributeList attributesOf(const CallLowering& lowering);
   llvm::Value* emitCall(const CallLowering& lowering, llvm::Value* callee, const std::vector<llvm::Value*>& arguments);

   // Functions.
   void declareFunction(ir::IRFunction id);
   void translateFunction(ir::IRFunction id);
   llvm::Function* declareRuntime(const char* symbol, const void* address, llvm::FunctionType* type, bool noReturn);

   // Values.
   llvm::Value* getValue(ir::IRValue value);
   void record(ir::IRValue value, llvm::Value* result);
   llvm::BasicBlock* label(ir::BlockId block) const;
   llvm::AllocaInst* createEntryAlloca(llvm::Type* type, unsigned alignment);

   // Instructions (the instruction half).
   void translateBlock(ir::BlockId block);
   void translateInstruction(ir::IRValue value);
   void emitDivisionByZeroCheck(llvm::Value* divisor);
   llvm::Value* emitDivision(ir::Opcode opcode, llvm::Value* a, llvm::Value* b);
   llvm::Value* emitShift(ir::Opcode opcode, uint8_t kind, llvm::Value* a, llvm::Value* count);
   llvm::Value* emitDoubleToInteger(llvm::Value* value, uint8_t kind);
   llvm::Value* emitCrc32(uint8_t kind, llvm::Value* a, llvm::Value* b);
   llvm::Value* emitAddress(const ir::RecordView& view);
   llvm::Value* emitLongMulDiv(const ir::RecordView& view, llvm::Value** fits);
   void emitLambdaCall(ir::IRValue value, const ir::RecordView& view);
   void emitIntrinsicCall(const ir::RecordView& view);
   [[noreturn]] void unsupported(const ir::RecordView& view) const;

   const ir::IRContainer& container;
   std::vector<ir::IRFunction> requested;
   HolderLookup resolver;
   HolderLookup holderOf;
   std::shared_ptr<LLVMModuleHolder> holder;
   llvm::LLVMContext& context;
   llvm::Module& module;
   llvm::IRBuilder<> builder;
   llvm::StructType* data128Type;

   std::unordered_map<std::string, const void*> externalSymbols;
   std::vector<ir::IRFunction> furtherFunctions;
   std::set<ir::IRFunction> declared;
   std::set<ir::IRFunction> translated;
   std::unordered_map<uint32_t, llvm::Function*> functions;
   std::unordered_map<uint32_t, llvm::Value*> values;
   std::unordered_map<uint32_t, llvm::Type*> types;
   // Member index to LLVM element index of every struct and class translated.
   std::vector<std::pair<ir::Type, std::vector<unsigned>>> layouts;

   // Per function: its LLVM function, the block of placeholders, the block
   // that starts each IR block and the one its terminator ended up in (checks split blocks), and
   // the phis whose incoming edges are set once every block is translated.
   llvm::Function* currentFunction = nullptr;
   llvm::BasicBlock* pendingValues = nullptr;
   llvm::BasicBlock* entryBlock = nullptr;
   std::unordered_map<ir::BlockId, llvm::BasicBlock*> labels;
   std::unordered_map<ir::BlockId, llvm::BasicBlock*> blockExits;
   std::vector<std::pair<llvm::PHINode*, ir::IRValue>> phis;
   llvm::BasicBlock* divisionByZeroBlock = nullptr;
   // Stack copies of 16-byte arguments, the n-th used by the n-th such argument of every call.
   std::vector<llvm::AllocaInst*> byValueSlots;
   llvm::Value* lastOverflow = nullptr;
};

}
