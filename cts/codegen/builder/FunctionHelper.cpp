// Generated functions: declaration under the container's naming, the body builder with its lazily created
// return and error blocks, and calls of finished functions within and across containers.
#include "cts/codegen/builder/FunctionHelper.hpp"

#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/builder/ProxyMethod.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

// Builds the bodies of generated functions and hands out handles through which other generated
// code calls them. A FunctionHelper makes itself its container's current helper and moves the
// generator into a new "body" block; finish() orders the blocks and gives back the caller's block
// and helper, so nested helpers must end innermost first. Return and error blocks are made on
// first request and written aside by emitInBlock, which leaves the insertion point where it was.
// GeneratedFunction then registers the finished function and picks a direct or an indirect call by
// comparing containers.
constexpr const char* modulePath = "norda/cts/codegen/FunctionHelper";

// Any pointer is passed as the pointer kind, whatever it points to.
uint8_t kindOf(const ir::Type& type) {
   return type.isPointer() ? ir::Type::Ptr : type.getKind();
}

// Bare IR builders have no container. Both FunctionHelper constructors come through here in their
// initializer lists, so the failure is raised before anything is defined, and later code can
// dereference getContainer() unchecked.
CodeContainer& containerOf(CodeGen& codegen) {
   CodeContainer* container = codegen.getContainer();
   if (!container)
      throw RuntimeException(makeSqlstate("XX000"),
                             LocalizedString(modulePath, "Functions are generated into a code container."));
   return *container;
}

ir::IRFunction defineNamed(CodeContainer& container, std::string_view name, const ir::Type& returnType,
                           std::span<const FunctionArgument> parameters) {
   std::vector<ir::ParameterInfo> infos;
   infos.reserve(parameters.size());
   // The IR signature keeps only kinds, so what a pointer designates is lost here; callers that
   // need it keep the full types in parameterTypes.
   for (const FunctionArgument& parameter : parameters)
      infos.push_back(ir::ParameterInfo{std::string(parameter.name), kindOf(parameter.type), 0});
   return container.getModule().defineFunction(getGeneratedFunctionName(container, name), kindOf(returnType), infos);
}

}

// The prefix keeps functions requested under one name in different containers apart: "scan"
// becomes "_7_scan" in container 7 and stays "scan" in container 0.
std::string getGeneratedFunctionName(const CodeContainer& container, std::string_view name) {
   if (container.getId() == 0) return std::string(name);
   std::string result = "_" + std::to_string(container.getId()) + "_";
   result.append(name);
   return result;
}

FunctionDeclaration::FunctionDeclaration(CodeContainer& container, std::string_view name, const ir::Type& returnType,
                                         std::span<const FunctionArgument> parameters) {
   declare(container, name, returnType, parameters);
}

FunctionDeclaration::FunctionDeclaration(CodeContainer& container, std::string_view name,
                                         const values::ProxySignature& signature) {
   std::vector<FunctionArgument> parameters;
   // The value pointer is null because a bare declaration has no body in which a parameter could
   // be received.
   for (uint64_t i = 0; i < signature.count; ++i) parameters.push_back({signature.arguments[i], "arg", nullptr});
   declare(container, name, signature.result, parameters);
}

void FunctionDeclaration::declare(CodeContainer& container, std::string_view name, const ir::Type& result,
                                  std::span<const FunctionArgument> parameters) {
   id = defineNamed(container, name, result, parameters);
   // Clearing first lets one object be declared again without keeping the parameter types of the
   // earlier function.
   parameterTypes.clear();
   for (const FunctionArgument& parameter : parameters) parameterTypes.push_back(parameter.type);
   returnType = result;
}

values::RawValue FunctionDeclaration::getAddress(CodeGen& codegen) const {
   return codegen.getFunctionPtr(id);
}

// The id is only meaningful in the module the function was declared in, so the generator must be
// building that same module.
values::RawValue FunctionDeclaration::call(CodeGen& codegen, std::span<const values::RawValue> arguments) const {
   return codegen.callRuntime(id, arguments);
}

FunctionHelper::FunctionHelper(CodeGen& codegen, std::string_view name, const ir::Type& result,
                               std::span<const FunctionArgument> parameters)
   : codegen(codegen), savedBlock(codegen.getCurrentBlock()), previousHelper(containerOf(codegen).getCurrentHelper()),
     returnType(result) {
   ir::IRFunction function = defineNamed(*codegen.getContainer(), name, result, parameters);
   const ir::FunctionInfo& info = codegen.getIRBuilder().function(function);
   for (size_t i = 0; i < parameters.size(); ++i) {
      // Parameters without a receiving value are skipped, yet their type is still recorded so that
      // parameterTypes matches the signature by position.
      if (parameters[i].value) *parameters[i].value = {&codegen, info.argumentValues[i]};
      parameterTypes.push_back(parameters[i].type);
   }
   open(function);
}

FunctionHelper::FunctionHelper(CodeGen& codegen, const FunctionDeclaration& declaration,
                               std::span<const ParameterBinding> bindings)
   : codegen(codegen), savedBlock(codegen.getCurrentBlock()), previousHelper(containerOf(codegen).getCurrentHelper()),
     parameterTypes(declaration.parameterTypes), returnType(declaration.returnType) {
   const ir::FunctionInfo& info = codegen.getIRBuilder().function(declaration.id);
   // Bindings match parameters by position. There may be fewer than parameters, leaving the rest
   // unbound, and surplus ones are ignored.
   for (size_t i = 0; i < bindings.size() && i < info.argumentValues.size(); ++i) {
      if (bindings[i].value) *bindings[i].value = {&codegen, info.argumentValues[i]};
      // The pointee comes from the declaration's full types, since the IR parameter itself is just
      // a pointer.
      if (bindings[i].pointee && parameterTypes[i].isPointer()) *bindings[i].pointee = parameterTypes[i].getPointeeType();
   }
   open(declaration.id);
}

void FunctionHelper::open(ir::IRFunction function) {
   functionId = function;
   codegen.getContainer()->setCurrentHelper(this);
   // The body is not linked after the caller's block: that one belongs to another function.
   codegen.setInsertBlockNoLink(values::BasicBlock::inFunction(codegen, "body", function).getId());
}

// finish() resets functionId, so a helper that was finished explicitly is not closed a second time
// here.
FunctionHelper::~FunctionHelper() {
   if (functionId != ir::IRFunction::None) finish();
}

void FunctionHelper::moveToEnd(values::BasicBlock block) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::BlockId last = builder.function(functionId).lastBlock;
   // A block that is already last is left alone, as it cannot be moved after itself.
   if (last != block.getId()) builder.moveBlockAfter(block.getId(), last);
}

// The final layout is the body, the return block, the scoped blocks in creation order, then div0,
// overflow and canceled as far as they exist.
ir::IRFunction FunctionHelper::finish() {
   if (returnBlock) {
      // Falling off the end of the body means returning, but only if a return block was requested;
      // otherwise the body must end in its own terminator.
      codegen.brIfOpen(returnBlock.getId());
      moveToEnd(returnBlock);
   }
   for (values::BasicBlock block : scopedBlocks) moveToEnd(block);
   for (values::BasicBlock block : errorBlocks)
      if (block) moveToEnd(block);
   codegen.setInsertBlockNoLink(savedBlock);
   codegen.getContainer()->setCurrentHelper(previousHelper);
   ir::IRFunction finished = functionId;
   functionId = ir::IRFunction::None;
   return finished;
}

// The kind counts only for the request that creates the block: after getReturnBlock(1), a call
// with 2 still gets the block returning true.
values::BasicBlock FunctionHelper::getReturnBlock(uint32_t kind) {
   if (returnBlock) return returnBlock;
   returnBlock = values::BasicBlock::inFunction(codegen, "return", functionId);
   codegen.emitInBlock(returnBlock.getId(), [&] {
      switch (kind) {
         case 0: codegen.retVoid(); break;
         case 1: codegen.ret(values::UInt1::constant(codegen, true)); break;
         case 2: codegen.ret(values::UInt1::constant(codegen, false)); break;
         // The block stays without a terminator here, so the caller has to fill it.
         default: break;
      }
   });
   return returnBlock;
}

// Unlike getReturnBlock this makes a new block each time. Branches to an earlier return block stay
// as they are, but finish() moves only the newest one.
values::BasicBlock FunctionHelper::createReturnBlock(values::RawValue value) {
   returnBlock = values::BasicBlock::inFunction(codegen, "return", functionId);
   codegen.emitInBlock(returnBlock.getId(), [&] { codegen.ret(value); });
   return returnBlock;
}

values::BasicBlock FunctionHelper::getDiv0Block() {
   return getErrorBlock(Div0);
}

values::BasicBlock FunctionHelper::getOverflowBlock() {
   return getErrorBlock(Overflow);
}

values::BasicBlock FunctionHelper::getCanceledBlock() {
   return getErrorBlock(Canceled);
}

values::BasicBlock FunctionHelper::getErrorBlock(ErrorKind kind) {
   // Each lock nesting has its own cache, because a block made under other locks would release the
   // wrong set. With locks A and B held, the block stores A's unlock value, then B's; once B is
   // popped, requests use A's blocks again.
   values::BasicBlock& slot = heldLocks.empty() ? errorBlocks[kind] : heldLocks.back().errorBlocks[kind];
   if (slot) return slot;
   static constexpr const char* names[ErrorKindCount] = {"div0", "overflow", "canceled"};
   values::BasicBlock block = values::BasicBlock::inFunction(codegen, names[kind], functionId);
   codegen.emitInBlock(block.getId(), [&] {
      // The stores must precede the raising call, after which control does not come back.
      for (const HeldLock& lock : heldLocks) values::Ptr<values::UInt64>(lock.lockWord).storeAtomic(values::UInt64(lock.unlockValue));
      switch (kind) {
         case Div0: proxy::RuntimeException::CthrowDiv0::call(codegen); break;
         case Overflow: proxy::RuntimeException::CthrowOverflow::call(codegen); break;
         default: proxy::RuntimeException::CthrowCanceled::call(codegen); break;
      }
      codegen.unreachable();
   });
   // The lock's cache vanishes with popHeldLock, so finish() finds the block through this list.
   // Blocks made without locks stay in errorBlocks and are moved from there.
   if (!heldLocks.empty()) scopedBlocks.push_back(block);
   slot = block;
   return block;
}

values::BasicBlock FunctionHelper::getUnreachableBlock() {
   values::BasicBlock block = values::BasicBlock::inFunction(codegen, "unreachable", functionId);
   codegen.emitInBlock(block.getId(), [&] { codegen.unreachable(); });
   scopedBlocks.push_back(block);
   return block;
}

void FunctionHelper::pushHeldLock(values::RawValue lockWord, values::RawValue unlockValue) {
   heldLocks.push_back(HeldLock{lockWord, unlockValue, {}});
}

// Must pair with a pushHeldLock. Blocks already emitted under the lock remain valid for the
// branches that lead to them.
void FunctionHelper::popHeldLock() {
   heldLocks.pop_back();
}

// The code goes into the first block, which runs before all others, so the value can be used
// anywhere in the function. For that reason compute may rely only on values available there, such
// as the parameters, and not on those of the block current at the request.
values::RawValue FunctionHelper::evaluateTopLevelImpl(CacheEntryTag tag, const void* key,
                                                      const std::function<values::RawValue(CodeGen&)>& compute) {
   auto found = topLevelCache.find({tag, key});
   if (found != topLevelCache.end()) return found->second;
   ir::IRCodegen& builder = codegen.getIRBuilder();
   values::RawValue value;
   builder.emitBeforeTerminator(builder.function(functionId).firstBlock, [&] { value = compute(codegen); });
   topLevelCache.emplace(std::make_pair(tag, key), value);
   return value;
}

GeneratedFunction::GeneratedFunction(CodeContainer* owner, ir::IRFunction function, const values::ProxySignature& signature)
   : container(owner), id(function), returnType(signature.result), parameterTypes(signature.arguments, signature.arguments + signature.count) {}

// Registration needs the finished id, so finish() runs first; it also restores the insertion point
// and the previous helper. The helper's destructor then has nothing left to do.
ir::IRFunction GeneratedFunction::finishFrom(FunctionHelper& helper) {
   returnType = helper.getReturnType();
   parameterTypes = helper.getParameterTypes();
   container = helper.getCodeGen().getContainer();
   id = container->registerFunction(helper.finish());
   return id;
}

LambdaHolder* GeneratedFunction::resolve() const {
   return container ? container->getFunction(id) : nullptr;
}

values::RawValue GeneratedFunction::getAddress(CodeGen& codegen) const {
   if (!container) return codegen.getFunctionPtr(ir::IRFunction::None);
   if (codegen.getContainer() == container) return codegen.getFunctionPtr(id);
   // Function ids hold only within their own container, so other code gets the entry's address,
   // resolved now, while the code is being generated.
   return values::Ptr<values::UInt8>::lambdaConstant(codegen, resolve());
}

// Unlike getAddress, which answers the null pointer for an empty handle, a call has no meaningful
// result to give and raises.
values::RawValue GeneratedFunction::call(CodeGen& codegen, std::span<const values::RawValue> arguments) const {
   if (!container)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "An empty function handle cannot be called."));
   if (codegen.getContainer() == container) return codegen.callRuntime(id, arguments);
   return codegen.callNativeAddress(resolve(), returnType, arguments);
}

}
