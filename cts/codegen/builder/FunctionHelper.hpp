// The builder of one generated function's body, with its return and error blocks, the spin locks its code
// holds and its once-per-function values; and the declaration of a function before its body exists.
#pragma once

#include "cts/codegen/builder/BasicBlock.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "ir/Type.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norda {
struct LambdaHolder;
}

namespace norda::codegen {

class CodeContainer;

namespace values {
struct ProxySignature;
}

// One parameter of a function to generate: its IR type, its name and the caller's value that receives it.
struct FunctionArgument {
   ir::Type type;
   std::string_view name;
   values::RawValue* value = nullptr;
};

// The IR name of a function requested under `name` in the container: "_" id "_" name, the plain name for id 0.
std::string getGeneratedFunctionName(const CodeContainer& container, std::string_view name);

// A function declared in the current module before, or without, its body.
class FunctionDeclaration {
   public:
   FunctionDeclaration() = default;
   FunctionDeclaration(CodeContainer& container, std::string_view name, const ir::Type& returnType,
                       std::span<const FunctionArgument> parameters);
   // Every parameter is named "arg".
   FunctionDeclaration(CodeContainer& container, std::string_view name, const values::ProxySignature& signature);

   void declare(CodeContainer& container, std::string_view name, const ir::Type& returnType,
                std::span<const FunctionArgument> parameters);
   // The pointer value of the function; the null pointer constant for no function.
   values::RawValue getAddress(CodeGen& codegen) const;
   values::RawValue call(CodeGen& codegen, std::span<const values::RawValue> arguments) const;

   ir::IRFunction id = ir::IRFunction::None;
   std::vector<ir::Type> parameterTypes;
   ir::Type returnType;
};

class FunctionHelper {
   public:
   // The parameter value of a declared function and, when pointee is given, the type its pointer designates.
   struct ParameterBinding {
      values::RawValue* value = nullptr;
      ir::Type* pointee = nullptr;
   };
   // Which once-per-function value a cache entry holds.
   enum class CacheEntryTag : uint8_t { TemporaryMemory = 0, ThreadStateContainer = 1 };

   // Declares a new function in the generator's container and opens its "body" block as the insertion point.
   FunctionHelper(CodeGen& codegen, std::string_view name, const ir::Type& returnType,
                  std::span<const FunctionArgument> parameters);
   // Opens the body of a declared function.
   FunctionHelper(CodeGen& codegen, const FunctionDeclaration& declaration, std::span<const ParameterBinding> bindings);
   FunctionHelper(const FunctionHelper&) = delete;
   FunctionHelper& operator=(const FunctionHelper&) = delete;
   // Finishes an unfinished function; a failure there ends the process.
   ~FunctionHelper();

   // Closes the function: the cold blocks go last, the caller's insertion point and builder come back. Once.
   ir::IRFunction finish();

   // Kind 0 returns void, 1 true, 2 false; any other kind leaves the block empty. Created on first use.
   values::BasicBlock getReturnBlock(uint32_t kind);
   // A new "return" block returning the value, the function's return block from now on.
   values::BasicBlock createReturnBlock(values::RawValue value);
   // Blocks that release every held lock, outermost first, and raise; one per lock nesting.
   values::BasicBlock getDiv0Block();
   values::BasicBlock getOverflowBlock();
   values::BasicBlock getCanceledBlock();
   // A fresh block holding only an unreachable terminator.
   values::BasicBlock getUnreachableBlock();

   // The error blocks emitted while the lock is held store the unlock value into the 64-bit lock word.
   void pushHeldLock(values::RawValue lockWord, values::RawValue unlockValue);
   void popHeldLock();

   // The value computed once per function, in its first block, for every request with the same tag and key.
   values::RawValue evaluateTopLevelImpl(CacheEntryTag tag, const void* key,
                                         const std::function<values::RawValue(CodeGen&)>& compute);

   CodeGen& getCodeGen() const noexcept { return codegen; }
   ir::IRFunction getFunctionId() const noexcept { return functionId; }
   const std::vector<ir::Type>& getParameterTypes() const noexcept { return parameterTypes; }
   const ir::Type& getReturnType() const noexcept { return returnType; }

   private:
   enum ErrorKind : uint8_t { Div0, Overflow, Canceled, ErrorKindCount };
   struct HeldLock {
      values::RawValue lockWord;
      values::RawValue unlockValue;
      values::BasicBlock errorBlocks[ErrorKindCount];
   };

   void open(ir::IRFunction function);
   values::BasicBlock getErrorBlock(ErrorKind kind);
   // Moves the block to the end of the function's layout.
   void moveToEnd(values::BasicBlock block);

   CodeGen& codegen;
   ir::BlockId savedBlock;
   FunctionHelper* previousHelper;
   ir::IRFunction functionId = ir::IRFunction::None;
   std::vector<ir::Type> parameterTypes;
   ir::Type returnType;
   values::BasicBlock returnBlock;
   values::BasicBlock errorBlocks[ErrorKindCount];
   std::vector<HeldLock> heldLocks;
   std::vector<values::BasicBlock> scopedBlocks;
   std::map<std::pair<CacheEntryTag, const void*>, values::RawValue> topLevelCache;
};

// The lasting handle of a finished function and the container that owns it.
class GeneratedFunction {
   public:
   GeneratedFunction() = default;
   GeneratedFunction(CodeContainer* container, ir::IRFunction id, const values::ProxySignature& signature);
   // Finishes the helper's function and registers it as an entry point of its container.
   explicit GeneratedFunction(FunctionHelper& helper) { finishFrom(helper); }
   ir::IRFunction finishFrom(FunctionHelper& helper);

   // The compiled entry of the function (its lambda holder); null for the empty handle.
   LambdaHolder* resolve() const;
   // Within the same container the function's pointer value, otherwise a constant of its compiled entry.
   values::RawValue getAddress(CodeGen& codegen) const;
   // A direct call within the same container, otherwise a call through the compiled entry. The empty handle
   // cannot be called.
   values::RawValue call(CodeGen& codegen, std::span<const values::RawValue> arguments) const;

   CodeContainer* container = nullptr;
   ir::IRFunction id = ir::IRFunction::None;
   ir::Type returnType;
   std::vector<ir::Type> parameterTypes;
};

}
