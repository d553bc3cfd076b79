// The module half of the LLVM translation: target description, types, aggregate layouts, the
// System V lowering of signatures, declarations, function bodies, values and call emission.
#include "ir/LLVMTranslatorImpl.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/Support/ModRef.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Target/TargetOptions.h>
#include <llvm/TargetParser/Host.h>

#include <mutex>

namespace norda::codegen {

using namespace ir;

namespace {

constexpr const char* modulePath = "ir/LLVMTranslator";

// The host's triple and data layout, made once per process.
struct TargetDescription {
   std::string triple;
   std::string dataLayout;
};

// If the set-up throws, std::call_once leaves the flag unset and the next caller tries again. The
// native target has to be registered before lookupTarget can find it. The target machine serves
// only to give the data layout and is dropped at the end.
const TargetDescription& targetDescription() {
   static std::once_flag once;
   static TargetDescription description;
   std::call_once(once, [] {
      llvm::InitializeNativeTarget();
      std::string triple = llvm::Triple::normalize(llvm::sys::getProcessTriple());
      std::string error;
      const llvm::Target* target = llvm::TargetRegistry::lookupTarget(triple, error);
      if (!target) throw RuntimeException(makeSqlstate("XX000"), LocalizedString::fromText(std::move(error)));
      std::unique_ptr<llvm::TargetMachine> machine(
         target->createTargetMachine(triple, "generic", "", llvm::TargetOptions(), std::nullopt));
      description.triple = triple;
      description.dataLayout = machine->createDataLayout().getStringRepresentation();
   });
   return description;
}

[[noreturn]] void internalError(std::string text) {
   throw RuntimeException(makeSqlstate("XX000"), LocalizedString::fromText(std::move(text)));
}

// Rounds up to the next multiple: for alignment 8, offset 5 gives 12 / 8 * 8 = 8, and offset 8
// stays 8. The alignment must not be 0.
uint64_t alignTo(uint64_t offset, uint64_t alignment) {
   return (offset + alignment - 1) / alignment * alignment;
}

}

// The Itanium-mangled name of norda::RuntimeException::throwDiv0(); it has to change together with
// that method's name or namespace.
const char* const LLVMTranslator::divisionByZeroSymbol = "_ZN5norda16RuntimeException9throwDiv0Ev";

LLVMModuleHolder::LLVMModuleHolder() : context(std::make_unique<llvm::LLVMContext>()) {}

LLVMModuleHolder::~LLVMModuleHolder() {
   // An LLVM module refers to its context and has to be destroyed first; the explicit order does
   // not depend on how the members are declared.
   module.reset();
   context.reset();
}

// The members build on one another: the module needs the holder's context, and the 16-byte type
// needs the builder. Members are initialised in the order of their declaration in the class, so
// that order must match. The data layout is set before any code is made because LLVM takes default
// alignments from it.
LLVMTranslator::Impl::Impl(const IRContainer& container, std::vector<IRFunction> requested, HolderLookup resolver,
                           HolderLookup holderOf)
   : container(container), requested(std::move(requested)), resolver(std::move(resolver)), holderOf(std::move(holderOf)),
     holder(std::make_shared<LLVMModuleHolder>()), context(*holder->context),
     module(*(holder->module = std::make_shared<llvm::Module>("nordaLLVM", context))), builder(context),
     data128Type(llvm::StructType::get(context, {builder.getInt64Ty(), builder.getInt64Ty()})) {
   const TargetDescription& target = targetDescription();
   module.setTargetTriple(target.triple);
   module.setDataLayout(target.dataLayout);
}

// Gives the form a value has as an operand, parameter or result; the 16-byte kind is a pair of
// 64-bit integers. A kind without a case throws.
llvm::Type* LLVMTranslator::Impl::valueType(uint8_t kind) {
   switch (kind) {
      case Type::Void: return builder.getVoidTy();
      case Type::Int1: return builder.getInt1Ty();
      case Type::Int8: return builder.getInt8Ty();
      case Type::Int16: return builder.getInt16Ty();
      case Type::Int32: return builder.getInt32Ty();
      case Type::Int64: return builder.getInt64Ty();
      case Type::Float64: return builder.getDoubleTy();
      case Type::Data128: return data128Type;
      case Type::Ptr: return builder.getPtrTy();
      default: internalError("The LLVM translation has no form for the type kind " + std::to_string(kind) + ".");
   }
}

// A truth value is one bit as a value but takes a whole byte in memory; the other kinds have the
// same form in both.
llvm::Type* LLVMTranslator::Impl::memoryType(uint8_t kind) {
   return kind == Type::Int1 ? builder.getInt8Ty() : valueType(kind);
}

// Caches by type index, so a type used by many instructions is translated once.
llvm::Type* LLVMTranslator::Impl::typeOf(uint32_t typeIndex) {
   auto found = types.find(typeIndex);
   if (found != types.end()) return found->second;
   llvm::Type* type = translateType(container.type(typeIndex));
   types.emplace(typeIndex, type);
   return type;
}

// Builds the LLVM form of a type and, for structs and classes, records in layouts which LLVM
// element holds each member. The two numberings differ because padding is spelt out as byte
// arrays. Any pointer becomes the one opaque pointer type, so its target is not translated here.
llvm::Type* LLVMTranslator::Impl::translateType(const Type& type) {
   if (type.isPointer()) return builder.getPtrTy();
   switch (type.getKind()) {
      case Type::Array: return llvm::ArrayType::get(translateType(type.getElementType()), type.getArrayCount());
      case Type::Struct:
      case Type::Class: {
         llvm::StructType* named = nullptr;
         if (type.getKind() == Type::Class) {
            // A class is found again by name in the context. Its member map was recorded when it
            // was created, so returning early loses nothing.
            if (llvm::StructType* existing = llvm::StructType::getTypeByName(context, type.getClassName())) return existing;
            named = llvm::StructType::create(context, type.getClassName());
         }
         std::vector<llvm::Type*> elements;
         std::vector<unsigned> map;
         bool packed = type.getKind() == Type::Struct && type.isPacked();
         uint64_t offset = 0, largest = 1;
         for (const Type& member : type.getMembers()) {
            SizeAndAlignment layout = member.getSizeAndAlignment();
            uint64_t alignment = uint64_t{1} << layout.alignment;
            // The alignment is stored as a power of two. For a 1-byte member followed by a 4-byte
            // one, offset 1 rounds up to 4, so three padding bytes become element 1 and the map
            // reads 0, 2.
            if (!packed && alignTo(offset, alignment) != offset) {
               elements.push_back(llvm::ArrayType::get(builder.getInt8Ty(), alignTo(offset, alignment) - offset));
               offset = alignTo(offset, alignment);
            }
            largest = std::max(largest, alignment);
            map.push_back(static_cast<unsigned>(elements.size()));
            elements.push_back(translateType(member));
            offset += layout.size;
         }
         // Pads the end to the largest member alignment, so that array elements stay aligned: an
         // 8-byte member and a 1-byte one end at 9 and get 7 more bytes.
         if (!packed && alignTo(offset, largest) != offset)
            elements.push_back(llvm::ArrayType::get(builder.getInt8Ty(), alignTo(offset, largest) - offset));
         // Added after the members are done, since nested structs append their own entries during
         // the loop.
         layouts.emplace_back(type, std::move(map));
         if (named) {
            named->setBody(elements, false);
            return named;
         }
         return llvm::StructType::get(context, elements, packed);
      }
      default: return memoryType(type.getKind());
   }
}

// Returns, for each member of the type, the index of its LLVM element. If the type is not known
// yet, translating it adds the entry and the second search finds it; a type that still has none is
// neither struct nor class, and an index path cannot step into it.
const std::vector<unsigned>& LLVMTranslator::Impl::layoutOf(const Type& type) {
   for (const auto& [known, map] : layouts)
      if (known == type) return map;
   translateType(type);
   for (const auto& [known, map] : layouts)
      if (known == type) return map;
   internalError("An index path steps into a type without members: " + type.toString() + ".");
}

// Turns an IR signature into LLVM arguments under the System V convention. Declarations, bodies
// and calls must all use the result of this one method, since caller and callee would otherwise
// disagree on where a value is passed.
CallLowering LLVMTranslator::Impl::lower(uint8_t resultKind, const std::vector<ParameterInfo>& parameters,
                                         bool native) {
   CallLowering lowering{{}, llvm::Attribute::None, nullptr, false};
   bool narrowResult = resultKind == Type::Int1 || resultKind == Type::Int8 || resultKind == Type::Int16;
   // Narrow results are zero-extended only by functions translated from IR; for a native function
   // no such promise is made about the upper bits.
   lowering.resultExtension = !native && narrowResult ? llvm::Attribute::ZExt : llvm::Attribute::None;
   auto extensionOf = [&](uint8_t kind, bool isSigned) {
      // Truth values are zero-extended on both sides. The 8- and 16-bit kinds are extended only
      // for native callees, following the parameter's signedness.
      if (kind == Type::Int1) return llvm::Attribute::ZExt;
      if (!native || (kind != Type::Int8 && kind != Type::Int16)) return llvm::Attribute::None;
      return isSigned ? llvm::Attribute::SExt : llvm::Attribute::ZExt;
   };
   std::vector<llvm::Type*> arguments;
   // System V passes integers and pointers in six registers. Doubles use other registers and so do
   // not lower this count.
   unsigned freeRegisters = 6;
   for (const ParameterInfo& parameter : parameters) {
      // The index is taken before the arguments are added. With a 16-byte parameter followed by an
      // integer, the first starts at argument 0, fills 0 and 1, and the integer starts at 2.
      ParameterLowering form{ParameterLowering::Plain, extensionOf(parameter.kind, parameter.isSigned != 0),
                             static_cast<unsigned>(arguments.size())};
      if (parameter.kind == Type::Void) internalError("A function parameter has the type void.");
      if (parameter.kind == Type::Data128) {
         // A 16-byte value goes into registers whole or not at all. After five integers one
         // register is left, so the value goes to the stack; the count is unchanged, and a
         // following integer still takes the sixth register.
         if (freeRegisters >= 2) {
            form.form = ParameterLowering::Split;
            arguments.push_back(builder.getInt64Ty());
            arguments.push_back(builder.getInt64Ty());
            freeRegisters -= 2;
         } else {
            form.form = ParameterLowering::ByValue;
            arguments.push_back(builder.getPtrTy());
            lowering.hasMemoryArgument = true;
         }
      } else {
         arguments.push_back(valueType(parameter.kind));
         if (parameter.kind != Type::Float64 && freeRegisters) --freeRegisters;
      }
      lowering.parameters.push_back(form);
   }
   lowering.type = llvm::FunctionType::get(valueType(resultKind), arguments, false);
   return lowering;
}

// Used for the declaration and for each call, so both carry the same extension and by-value
// attributes; these are part of the calling convention and must agree.
llvm::AttributeList LLVMTranslator::Impl::attributesOf(const CallLowering& lowering) {
   llvm::AttributeList attributes;
   if (lowering.resultExtension != llvm::Attribute::None)
      attributes = attributes.addRetAttribute(context, lowering.resultExtension);
   for (const ParameterLowering& parameter : lowering.parameters) {
      llvm::AttrBuilder set(context);
      if (parameter.extension != llvm::Attribute::None) set.addAttribute(parameter.extension);
      if (parameter.form == ParameterLowering::ByValue) {
         set.addByValAttr(data128Type);
         set.addAlignmentAttr(llvm::Align(8));
      }
      if (set.hasAttributes()) attributes = attributes.addParamAttributes(context, parameter.firstArgument, set);
   }
   return attributes;
}

// Places a slot in the entry block wherever the main builder stands. There it is part of the fixed
// frame, while a slot made inside a loop would grow the stack on each pass. It uses its own
// builder to leave the main insertion point alone, and needs entryBlock to be set.
llvm::AllocaInst* LLVMTranslator::Impl::createEntryAlloca(llvm::Type* type, unsigned alignment) {
   llvm::IRBuilder<> entry(context);
   if (llvm::Instruction* terminator = entryBlock->getTerminator())
      entry.SetInsertPoint(terminator);
   else
      entry.SetInsertPoint(entryBlock);
   llvm::AllocaInst* slot = entry.CreateAlloca(type);
   // Only raises the alignment, never lowers it; 0 asks for the default.
   if (alignment && slot->getAlign().value() < alignment) slot->setAlignment(llvm::Align(alignment));
   return slot;
}

// Takes one value per IR parameter and expands it to the LLVM arguments that lower chose, so the
// values passed can outnumber the arguments received.
llvm::Value* LLVMTranslator::Impl::emitCall(const CallLowering& lowering, llvm::Value* callee,
                                            const std::vector<llvm::Value*>& arguments) {
   if (arguments.size() != lowering.parameters.size()) internalError("A call passes the wrong number of arguments.");
   std::vector<llvm::Value*> values;
   // Counts the slots used within this call only. Two by-value arguments of one call need separate
   // slots, while the next call starts again at the first.
   size_t stackCopies = 0;
   for (size_t i = 0; i < arguments.size(); ++i) {
      const ParameterLowering& parameter = lowering.parameters[i];
      if (parameter.form == ParameterLowering::Split) {
         values.push_back(builder.CreateExtractValue(arguments[i], 0));
         values.push_back(builder.CreateExtractValue(arguments[i], 1));
      } else if (parameter.form == ParameterLowering::ByValue) {
         // The callee gets a copy of its own, so the slots are shared by every call of the function.
         if (stackCopies == byValueSlots.size()) byValueSlots.push_back(createEntryAlloca(data128Type, 8));
         llvm::AllocaInst* slot = byValueSlots[stackCopies++];
         builder.CreateStore(arguments[i], slot);
         values.push_back(slot);
      } else {
         values.push_back(arguments[i]);
      }
   }
   llvm::CallInst* call = builder.CreateCall(lowering.type, callee, values);
   call->setAttributes(attributesOf(lowering));
   return call;
}

// Declares a runtime function on first use and records its address for whoever links the module. A
// later request for the same symbol gets the first declaration, whatever type or address it
// passes.
llvm::Function* LLVMTranslator::Impl::declareRuntime(const char* symbol, const void* address, llvm::FunctionType* type,
                                                     bool noReturn) {
   if (llvm::Function* existing = module.getFunction(symbol)) return existing;
   llvm::Function* function = llvm::Function::Create(type, llvm::Function::ExternalLinkage, symbol, module);
   if (noReturn) function->addFnAttr(llvm::Attribute::NoReturn);
   externalSymbols.emplace(symbol, address);
   return function;
}

void LLVMTranslator::Impl::declareFunction(IRFunction id) {
   // Marked before the callees are visited, so recursive and mutually recursive functions do not
   // loop.
   if (!declared.insert(id).second) return;
   const FunctionInfo& info = container.function(id);
   for (IRFunction callee : info.callees) declareFunction(callee);
   bool native = info.nativeAddress != nullptr;
   bool isRequested = std::find(requested.begin(), requested.end(), id) != requested.end();
   // A function stays visible if it was requested, is native or has a function reference; the
   // others are internal, which lets LLVM inline and drop them.
   auto linkage = isRequested || native || info.functionRefValue != IRValue::None ? llvm::Function::ExternalLinkage
                                                                                 : llvm::Function::InternalLinkage;
   CallLowering lowering = lower(info.resultKind, info.parameters, native);
   // LLVM would silently rename the second of two equal names, and a lookup by name would then
   // find the wrong function.
   if (module.getFunction(info.name)) internalError("Two functions of the unit are named " + info.name + ".");
   llvm::Function* function = llvm::Function::Create(lowering.type, linkage, info.name, module);
   // Replaces the whole attribute list, so it must come before the function attributes added
   // below.
   function->setAttributes(attributesOf(lowering));
   if (!native) {
      // Unwind tables that hold at every instruction let exceptions and stack walks pass through
      // the generated code. The inline stack probes touch a large frame page by page, so that an
      // overflow hits the guard page instead of jumping over it.
      function->setUWTableKind(llvm::UWTableKind::Async);
      function->addFnAttr("frame-pointer", "all");
      function->addFnAttr("probe-stack", "inline-asm");
   }
   if (info.flags & FunctionFlags::NoReturn) function->addFnAttr(llvm::Attribute::NoReturn);
   // A parameter passed on the stack is read from memory, so even a pure function reads memory
   // then. Declared as touching none, it would let LLVM drop the caller's store of that argument.
   if (info.flags & FunctionFlags::Pure)
      function->setMemoryEffects(lowering.hasMemoryArgument ? llvm::MemoryEffects::readOnly() : llvm::MemoryEffects::none());
   else if (info.flags & FunctionFlags::ReadOnly)
      function->setMemoryEffects(llvm::MemoryEffects::readOnly());
   for (size_t i = 0; i < info.parameters.size(); ++i) {
      const ParameterLowering& parameter = lowering.parameters[i];
      const std::string& name = info.parameters[i].name;
      if (parameter.form == ParameterLowering::Split) {
         function->getArg(parameter.firstArgument)->setName(name + ".low");
         function->getArg(parameter.firstArgument + 1)->setName(name + ".high");
      } else {
         function->getArg(parameter.firstArgument)->setName(name);
      }
   }
   if (native) externalSymbols.emplace(info.name, info.nativeAddress);
   functions.emplace(static_cast<uint32_t>(id), function);
}

// Translates the callees, then the body. The callees must be finished before any state below is
// set, because labels, builder position, entry block and slots exist once and are reused by each
// function.
void LLVMTranslator::Impl::translateFunction(IRFunction id) {
   if (!translated.insert(id).second) return;
   const FunctionInfo& info = container.function(id);
   for (IRFunction callee : info.callees) translateFunction(callee);
   // A function without blocks has nothing to translate, but its callees have been visited by now.
   if (info.firstBlock == 0) return;
   llvm::Function* function = functions.at(static_cast<uint32_t>(id));
   CallLowering lowering = lower(info.resultKind, info.parameters, false);
   currentFunction = function;
   // Holds placeholders for values used before their definition. It is created first and so stands
   // before the real entry block; it must be erased at the end, since LLVM takes the first block
   // as the entry.
   pendingValues = llvm::BasicBlock::Create(context, "pendingValues", function);
   for (BlockId block = info.firstBlock; block; block = container.block(block).next)
      labels.emplace(block, llvm::BasicBlock::Create(context, container.block(block).getLabel(), function));
   entryBlock = labels.at(info.firstBlock);
   builder.SetInsertPoint(entryBlock);
   // Parameters become values; a 16-byte value is put back together from its registers or read
   // from its stack copy.
   for (size_t i = 0; i < info.argumentValues.size() && i < lowering.parameters.size(); ++i) {
      const ParameterLowering& parameter = lowering.parameters[i];
      llvm::Value* first = function->getArg(parameter.firstArgument);
      llvm::Value* value = first;
      if (parameter.form == ParameterLowering::Split) {
         // Starting from an undefined pair is fine because both halves are filled in at once.
         value = builder.CreateInsertValue(llvm::UndefValue::get(data128Type), first, 0);
         value = builder.CreateInsertValue(value, function->getArg(parameter.firstArgument + 1), 1);
      } else if (parameter.form == ParameterLowering::ByValue) {
         value = builder.CreateAlignedLoad(data128Type, first, llvm::Align(8));
      }
      values[static_cast<uint32_t>(info.argumentValues[i])] = value;
   }
   for (IRValue slot : info.allocas) {
      RecordView view = container.record(slot);
      llvm::Type* type = typeOf(view.typeIndex());
      // An allocaCount of 0 asks for a single element, otherwise for an array of that many.
      llvm::AllocaInst* allocation = builder.CreateAlloca(
         view.allocaCount() ? llvm::ArrayType::get(type, view.allocaCount()) : type);
      if (view.allocaAlignment() > allocation->getAlign().value())
         allocation->setAlignment(llvm::Align(view.allocaAlignment()));
      record(slot, allocation);
   }
   for (BlockId block = info.firstBlock; block; block = container.block(block).next) translateBlock(block);
   // Phis get their entries only after all blocks are done, because an entry may name a value or
   // block that comes later, as on a loop's back edge.
   for (auto& [phi, value] : phis) {
      RecordView view = container.record(value);
      for (uint32_t i = 0; i < view.phiCount(); ++i) {
         // Uses the LLVM block in which the IR block's translation ended, not its label: LLVM
         // requires the block that really branches here, and the two differ once a translation
         // spans several blocks.
         auto exit = blockExits.find(view.phiBlock(i));
         if (exit == blockExits.end()) internalError("A phi names a block outside its function.");
         phi->addIncoming(getValue(view.phiValue(i)), exit->second);
      }
   }
   // Must follow the phis, whose entries may still create placeholders. record removes a
   // placeholder once its value is defined, so one still in use means the definition never came.
   for (llvm::Instruction& placeholder : *pendingValues)
      if (!placeholder.use_empty()) internalError("A value of " + info.name + " is used but never defined.");
   // Drops the unused placeholders from values before their block is erased; the map lives on for
   // the next function and would otherwise hold dangling pointers.
   for (auto it = values.begin(); it != values.end();) {
      auto* instruction = llvm::dyn_cast<llvm::Instruction>(it->second);
      if (instruction && instruction->getParent() == pendingValues)
         it = values.erase(it);
      else
         ++it;
   }
   pendingValues->eraseFromParent();
   // Blocks, slots and phis belong to this function alone; left over, they would make the next
   // function refer to instructions of this one.
   labels.clear();
   blockExits.clear();
   phis.clear();
   divisionByZeroBlock = nullptr;
   byValueSlots.clear();
   pendingValues = nullptr;
}

llvm::BasicBlock* LLVMTranslator::Impl::label(BlockId block) const {
   auto found = labels.find(block);
   if (found == labels.end()) internalError("A branch names a block outside its function.");
   return found->second;
}

// Finds the LLVM value of an operand: from the map if present, else by building a constant or, for
// a value whose definition has not been translated yet, a placeholder. Except for function
// references, the result is stored in values.
llvm::Value* LLVMTranslator::Impl::getValue(IRValue value) {
   auto found = values.find(static_cast<uint32_t>(value));
   if (found != values.end()) return found->second;
   RecordView view = container.record(value);
   llvm::Value* result = nullptr;
   switch (view.opcode()) {
      case Opcode::Const:
         switch (view.kind()) {
            case Type::Float64: result = llvm::ConstantFP::get(builder.getDoubleTy(), view.constantDouble()); break;
            case Type::Data128:
               result = llvm::ConstantStruct::get(data128Type, {builder.getInt64(view.constantData128().low),
                                                                builder.getInt64(view.constantData128().high)});
               break;
            case Type::Ptr:
               result = llvm::ConstantExpr::getIntToPtr(builder.getInt64(view.constantBits()), builder.getPtrTy());
               break;
            default: result = llvm::ConstantInt::get(valueType(view.kind()), view.constantBits()); break;
         }
         break;
      case Opcode::HdrPtr: {
         // Both halves must be constants to form a constant pair. A global passes, since its
         // address is an LLVM constant.
         auto* pointer = llvm::dyn_cast<llvm::Constant>(getValue(view.headerPointer()));
         if (!pointer) internalError("A header-pointer constant refers to a value that is not constant.");
         result = llvm::ConstantStruct::get(
            data128Type, {builder.getInt64(view.headerWord()), llvm::ConstantExpr::getPtrToInt(pointer, builder.getInt64Ty())});
         break;
      }
      case Opcode::FunctionRef: {
         // The address becomes a plain number in the code, so the module is valid only in this
         // process and while that address is.
         const void* address = resolver ? resolver(view.function()) : nullptr;
         if (!address) {
            if (!holderOf) internalError("A function reference has no holder to call through.");
            address = holderOf(view.function());
            // Queues the function for translate, which works through the list at the end. The
            // reference is not stored in values, so a second use asks again and may queue the
            // function twice; the declared and translated sets make the repeat harmless.
            furtherFunctions.push_back(view.function());
         }
         return llvm::ConstantExpr::getIntToPtr(builder.getInt64(reinterpret_cast<uintptr_t>(address)), builder.getPtrTy());
      }
      // The arguments of the function being translated are mapped before its first block.
      case Opcode::Argument: internalError("An argument is used outside its function.");
      default: {
         // Defined later in the function: a placeholder until the definition replaces it.
         llvm::IRBuilder<> pending(pendingValues);
         // A phi without entries has the right type and needs no operands; record recognises it by
         // its class and its block.
         result = pending.CreatePHI(valueType(view.kind()), 0);
         break;
      }
   }
   values[static_cast<uint32_t>(value)] = result;
   return result;
}

// Enters the result of a translated instruction. If earlier uses created a placeholder, they are
// switched to the result before the placeholder is erased, because LLVM does not allow a value
// with uses to be deleted.
void LLVMTranslator::Impl::record(IRValue value, llvm::Value* result) {
   RecordView view = container.record(value);
   // Constants keep their names: the builder may fold an instruction to a constant, which other
   // code shares. An existing name, such as a parameter's, is kept too.
   if (*view.name() && !result->hasName() && !llvm::isa<llvm::Constant>(result)) result->setName(view.name());
   auto [entry, inserted] = values.try_emplace(static_cast<uint32_t>(value), result);
   if (inserted) return;
   if (auto* placeholder = llvm::dyn_cast<llvm::PHINode>(entry->second); placeholder && placeholder->getParent() == pendingValues) {
      placeholder->replaceAllUsesWith(result);
      placeholder->eraseFromParent();
   }
   entry->second = result;
}

// Globals come first so that getValue finds them in values. All requested functions and their
// callees are declared before the first body, so a call can refer to a function translated later.
void LLVMTranslator::Impl::translate() {
   for (IRValue data : container.globalData) {
      RecordView view = container.record(data);
      uint8_t kind = view.elementKind();
      unsigned elementBytes = kind == Type::Int16 ? 2 : kind == Type::Int32 ? 4 : kind == Type::Int64 ? 8 : 1;
      llvm::Constant* initializer;
      llvm::ArrayRef<uint8_t> bytes(view.data(), view.dataLength());
      if (elementBytes == 1) {
         initializer = llvm::ConstantDataArray::get(context, bytes);
      } else {
         std::vector<uint64_t> elements(view.dataLength() / elementBytes);
         // Copies each element into a cleared 64-bit word, which on a little-endian host gives its
         // unsigned value: 6 bytes of a 16-bit kind become 3 elements.
         for (size_t i = 0; i < elements.size(); ++i) std::memcpy(&elements[i], view.data() + i * elementBytes, elementBytes);
         llvm::Type* element = llvm::IntegerType::get(context, elementBytes * 8);
         std::vector<llvm::Constant*> constants;
         for (uint64_t e : elements) constants.push_back(llvm::ConstantInt::get(element, e));
         initializer = llvm::ConstantArray::get(llvm::ArrayType::get(element, elements.size()), constants);
      }
      // The constructor adds the variable to the module, which owns it from then on, so nothing
      // here deletes it.
      auto* variable = new llvm::GlobalVariable(module, initializer->getType(), true, llvm::GlobalValue::InternalLinkage,
                                                initializer, view.name());
      if (view.dataAlignment() > 1) variable->setAlignment(llvm::Align(view.dataAlignment()));
      values[static_cast<uint32_t>(data)] = variable;
   }
   for (IRFunction id : requested) declareFunction(id);
   for (IRFunction id : requested) translateFunction(id);
   // Goes by index and copies the id, because translating a function can append to the list and
   // move its elements. The loop ends when no translation brings a new reference.
   for (size_t i = 0; i < furtherFunctions.size(); ++i) {
      IRFunction id = furtherFunctions[i];
      declareFunction(id);
      translateFunction(id);
   }
}

LLVMTranslator::LLVMTranslator(const IRContainer& container, std::vector<IRFunction> requested, HolderLookup resolver,
                               HolderLookup holderOf)
   : impl(std::make_unique<Impl>(container, std::move(requested), std::move(resolver), std::move(holderOf))) {}

LLVMTranslator::~LLVMTranslator() = default;

void LLVMTranslator::translate() {
   impl->translate();
}

const std::shared_ptr<LLVMModuleHolder>& LLVMTranslator::getModule() const {
   return impl->holder;
}

const std::unordered_map<std::string, const void*>& LLVMTranslator::getExternalSymbols() const {
   return impl->externalSymbols;
}

const std::vector<IRFunction>& LLVMTranslator::getFurtherFunctions() const {
   return impl->furtherFunctions;
}

}
