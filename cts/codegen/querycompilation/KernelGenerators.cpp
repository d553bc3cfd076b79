// The generated kernels: the function reads each input through its value and null-flag pointers, lets the type logic
// (a cast) or the expression translators (comparisons and functions, over one or two columns bound to the inputs)
// evaluate the operation, and writes the result through the result's pointers.
#include "cts/codegen/querycompilation/KernelGenerators.hpp"

#include "cts/algebra/BinaryExpression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/backend/LLVMBackend.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"
#include "ir/VMBackend.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norda::codegen {

namespace {

constexpr const char* modulePath = "norda/cts/codegen/querycompilation/KernelGenerators";

[[noreturn]] void unreachable(const char* what) {
   throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "a generated kernel has no {0}", what));
}

// The surroundings of a kernel: no result rows, no parameters, no transaction of its own; the query resources are the
// kernel's first parameter, and asking for them marks the kernel as needing them.
class KernelTarget final : public ExecutionTarget {
   public:
   KernelTarget() : ExecutionTarget({}) {}

   void initializeQueryState(CompilationContext&, ir::IRValue, ir::IRValue) override { unreachable("query state"); }
   ir::IRValue getTransaction(CompilationContext&) override { unreachable("transaction"); }
   ir::IRValue getQueryResources(CompilationContext&) override {
      used = true;
      return queryResources;
   }
   SqlValue getParameter(CompilationContext&, unsigned) override { unreachable("parameters"); }
   std::unique_ptr<OperatorTranslator> createTranslator(const algebra::Operator&, CompilationContext&, Pipeline&, const algebra::IUSet&) override {
      unreachable("result rows");
   }

   ir::IRValue queryResources = ir::IRValue::None;
   bool used = false;
};

// Everything a generated kernel's code refers to: the compilation with its container and compiled code (and the errors
// it keeps for the code), and the columns and expression it was generated from.
struct GeneratedKernel {
   KernelTarget target;
   CompilationContext compilation{target};
   std::vector<std::unique_ptr<algebra::IU>> columns;
   std::unique_ptr<algebra::Expression> expression;
};

// The value and null-flag pointers of one input or of the result. A type without values (void, "unknown") has only
// the null flag.
struct KernelSlot {
   Type type;
   values::RawValue value;
   values::RawValue null;

   bool hasValue() const { return type.getBasicType() != BasicType::Void; }
};

ir::Type pointerType() { return ir::Type(ir::Type::Int8).pointerTo(); }

// The byte of a truth value or a null flag, of which only bit 0 counts.
ir::IRValue loadFlag(CodeGen& codegen, values::RawValue pointer) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const ir::IRValue index[] = {ir.constInt64(0)};
   ir::IRValue byte = ir.load(ir::Type(ir::Type::Int8), pointer.value, index);
   return ir.isNotZero(ir.bitAnd(byte, ir.constInt8(1)));
}

void storeFlag(CodeGen& codegen, values::RawValue pointer, ir::IRValue flag) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const ir::IRValue index[] = {ir.constInt64(0)};
   ir.store(ir::Type(ir::Type::Int8), pointer.value, ir.zext(flag, ir::Type::Int8), index);
}

// An input as the code generator sees it; the null flag is read only where the type is nullable.
SqlValue loadInput(CodeGen& codegen, const KernelSlot& slot) {
   SqlValue value;
   value.type = slot.type;
   if (!slot.hasValue()) {
      value.data = SqlValue::makeUndefined(codegen, slot.type);
   } else if (slot.type.getBasicType() == BasicType::Bool) {
      value.data = {&codegen, loadFlag(codegen, slot.value)};
   } else {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      const ir::IRValue index[] = {ir.constInt64(0)};
      value.data = {&codegen, ir.load(ir::Type(static_cast<ir::Type::Kind>(SqlValue::getIRKind(slot.type))), slot.value.value, index)};
   }
   if (slot.type.isNullable()) value.nullIndicator = {&codegen, loadFlag(codegen, slot.null)};
   return value;
}

// The result's value where it has one, and its null flag where the result type is nullable.
void storeResult(CodeGen& codegen, const KernelSlot& slot, const SqlValue& result) {
   if (slot.hasValue()) {
      if (result.type.getBasicType() == BasicType::Bool) {
         storeFlag(codegen, slot.value, result.data.value);
      } else {
         ir::IRCodegen& ir = codegen.getIRBuilder();
         const ir::IRValue index[] = {ir.constInt64(0)};
         ir.store(ir::Type(static_cast<ir::Type::Kind>(SqlValue::getIRKind(slot.type))), slot.value.value, result.data.value, index);
      }
   }
   if (slot.type.isNullable()) {
      ir::IRValue null = result.nullIndicator.value != ir::IRValue::None ? result.nullIndicator.value : codegen.getIRBuilder().constInt1(false);
      storeFlag(codegen, slot.null, null);
   }
}

// What a generator emits: the result of the inputs and, for a cast-for-equality, the Int1 failure value.
using Emit = std::function<SqlValue(GeneratedKernel& kernel, ConsumerContext& consumer, std::span<const SqlValue> inputs, ir::IRValue& failure)>;

// The kernel's function: parameters "queryResources", then "arg" and "null" of each input, "failure" when asked for,
// then "arg" and "null" of the result; compiled by the backend into the handle's own container.
KernelHandle generateFunc(std::unique_ptr<GeneratedKernel> kernel, std::string_view name, std::span<const Type> inputs, Type resultType, bool reportsFailure,
                          const Emit& emit, KernelBackend backend) {
   CompilationContext& compilation = kernel->compilation;
   CodeGen& codegen = compilation.getCodeGen();
   values::RawValue queryResources, failure;
   std::vector<KernelSlot> slots;
   for (Type input : inputs) slots.push_back({input, {}, {}});
   slots.push_back({resultType, {}, {}});
   std::vector<FunctionArgument> parameters{{pointerType(), "queryResources", &queryResources}};
   auto declare = [&](KernelSlot& slot) {
      if (slot.hasValue()) parameters.push_back({pointerType(), "arg", &slot.value});
      parameters.push_back({pointerType(), "null", &slot.null});
   };
   for (size_t i = 0; i < inputs.size(); ++i) declare(slots[i]);
   if (reportsFailure) parameters.push_back({pointerType(), "failure", &failure});
   declare(slots.back());
   FunctionHelper function(codegen, name, ir::Type(), parameters);
   kernel->target.queryResources = queryResources.value;
   {
      ConsumerContext consumer(codegen);
      std::vector<SqlValue> values;
      for (size_t i = 0; i < inputs.size(); ++i) values.push_back(loadInput(codegen, slots[i]));
      ir::IRValue failed = ir::IRValue::None;
      SqlValue result = emit(*kernel, consumer, values, failed);
      storeResult(codegen, slots.back(), result);
      if (reportsFailure) storeFlag(codegen, failure, failed != ir::IRValue::None ? failed : codegen.getIRBuilder().constInt1(false));
   }
   if (!codegen.isBlockTerminated()) codegen.retVoid();
   GeneratedFunction generated(function);
   CodeContainer& container = compilation.getCodeContainer();
   if (backend == KernelBackend::MachineCode) container.compile(std::make_unique<LLVMBackend>(Backend::nullResolver, true));
   else container.compile(std::make_unique<VMBackend>(Backend::nullResolver));
   LambdaHolder* holder = container.getFunction(generated.id);
   KernelHandle handle;
   handle.entry = const_cast<void*>(holder->entry.load(std::memory_order_acquire));
   handle.function = holder;
   handle.needsQueryResources = kernel->target.used;
   handle.types = KernelContext{inputs.front(), inputs.size() > 1 ? inputs[1] : resultType, 0};
   handle.owner = std::shared_ptr<const void>(std::move(kernel));
   return handle;
}

// A kernel over an expression of columns bound to the inputs.
KernelHandle generateExpressionFcf(std::string_view name, std::span<const Type> inputs, KernelBackend backend,
                                   const std::function<std::unique_ptr<algebra::Expression>(std::span<const algebra::IU* const>)>& make) {
   auto kernel = std::make_unique<GeneratedKernel>();
   std::vector<const algebra::IU*> columns;
   for (Type input : inputs) columns.push_back(kernel->columns.emplace_back(std::make_unique<algebra::IU>(input)).get());
   kernel->expression = make(columns);
   Type resultType = kernel->expression->getType();
   Emit emit = [](GeneratedKernel& kernel, ConsumerContext& consumer, std::span<const SqlValue> values, ir::IRValue&) {
      for (size_t i = 0; i < values.size(); ++i) consumer.setIUValue(*kernel.columns[i], values[i]);
      return evaluateExpression(kernel.compilation, consumer, *kernel.expression);
   };
   return generateFunc(std::move(kernel), name, inputs, resultType, false, emit, backend);
}

// A kernel of a built-in function is named as the function.
std::string functionName(uint32_t functionId) {
   if (functionId < algebra::FunctionDescriptor::functionCount) return algebra::FunctionDescriptor::get(functionId).name;
   return "function";
}

std::unique_ptr<algebra::Expression> columnOf(const algebra::IU* iu) { return std::make_unique<algebra::IURef>(iu); }

InputErrorMode inputModeOf(ErrorHandling::Type mode) {
   switch (mode) {
      case ErrorHandling::Mask: return InputErrorMode::Mask;
      case ErrorHandling::KnownSafe: return InputErrorMode::KnownSafe;
      default: return InputErrorMode::Raise;
   }
}

// The cast of a value through the type logic; a masked failure makes the result NULL, and failed (when given) receives
// the failure value.
SqlValue emitCast(CodeGen& codegen, const TypeLogic::CastLogic& logic, const SqlValue& source, Type target, ErrorHandling::Type mode) {
   TypeLogic::CastRequest request{source.toLogic(), target, inputModeOf(mode), codegen.emitStringAllocator().value};
   ir::IRValue failure = ir::IRValue::None;
   SqlValue result = SqlValue::fromLogic(codegen, logic.emitCast(codegen, request, failure));
   if (failure != ir::IRValue::None) {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      ir::IRValue null = result.nullIndicator.value != ir::IRValue::None ? ir.bitOr(result.nullIndicator.value, failure) : failure;
      result.nullIndicator = {&codegen, null};
   }
   return result;
}

}

KernelHandle generateComparisonFcf(ComparisonKind kind, Type left, Type right, KernelBackend backend) {
   const Type inputs[] = {left, right};
   return generateExpressionFcf("comparison", inputs, backend, [&](std::span<const algebra::IU* const> columns) {
      return std::make_unique<algebra::Comparison>(columnOf(columns[0]), columnOf(columns[1]), static_cast<algebra::Comparison::Mode>(kind), nullptr);
   });
}

KernelHandle generateUnaryOperatorFcf(uint32_t functionId, Type argument, KernelBackend backend) {
   const Type inputs[] = {argument};
   return generateExpressionFcf(functionName(functionId), inputs, backend, [&](std::span<const algebra::IU* const> columns) {
      return std::make_unique<algebra::UnaryExpression>(columnOf(columns[0]), functionId);
   });
}

KernelHandle generateBinaryOperatorFcf(uint32_t functionId, Type left, Type right, KernelBackend backend) {
   const Type inputs[] = {left, right};
   return generateExpressionFcf(functionName(functionId), inputs, backend, [&](std::span<const algebra::IU* const> columns) {
      return std::make_unique<algebra::BinaryExpression>(columnOf(columns[0]), columnOf(columns[1]), functionId);
   });
}

namespace {

// Casts into the character types are made without the declared length, which the caller applies to the result.
Type withoutLength(Type target) {
   switch (target.getTag()) {
      case TypeTag::Char:
      case TypeTag::Varchar:
      case TypeTag::Clob: return Type(target.getTag(), target.isNullable());
      default: return target;
   }
}


// The cast logic of a kernel. A text becomes a character(n) value as it is: the caller drops the trailing blanks with
// the cut to the declared length.
const TypeLogic::CastLogic* findKernelCast(Type source, Type target) {
   bool text = source.getTag() == TypeTag::Varchar || source.getTag() == TypeTag::Clob;
   if (text && target.getTag() == TypeTag::Char) return &TypeLogic::identityCast;
   return TypeLogic::findCast(source, target);
}

}

KernelHandle generateCastFcf(Type source, Type target, ErrorHandling::Type mode, KernelBackend backend) {
   target = withoutLength(target);
   const TypeLogic::CastLogic* logic = findKernelCast(source, target);
   if (!logic) return {};
   const Type inputs[] = {source};
   // A masked cast is NULL where it fails, so its result is nullable whatever the target says.
   Type resultType = target.withNullable(target.isNullable() || source.isNullable() || mode == ErrorHandling::Mask);
   Emit emit = [&](GeneratedKernel& kernel, ConsumerContext&, std::span<const SqlValue> values, ir::IRValue&) {
      return emitCast(kernel.compilation.getCodeGen(), *logic, values[0], resultType, mode);
   };
   return generateFunc(std::make_unique<GeneratedKernel>(), "cast", inputs, resultType, false, emit, backend);
}

KernelHandle generateCastForEqFcf(Type source, Type target, KernelBackend backend) {
   target = withoutLength(target);
   const TypeLogic::CastLogic* logic = findKernelCast(source, target);
   const TypeLogic::CastLogic* back = findKernelCast(target, source);
   const TypeLogic::ComparisonLogic* equality = TypeLogic::get(source.getTag()).findComparison(source.getTag());
   if (!logic || !back || !equality) return {};
   const Type inputs[] = {source};
   Type resultType = target.withNullable(true);
   Emit emit = [&](GeneratedKernel& kernel, ConsumerContext&, std::span<const SqlValue> values, ir::IRValue& failure) {
      CodeGen& codegen = kernel.compilation.getCodeGen();
      ir::IRCodegen& ir = codegen.getIRBuilder();
      const SqlValue& value = values[0];
      SqlValue result = emitCast(codegen, *logic, value, resultType, ErrorHandling::Mask);
      ir::IRValue sourceNull = value.nullIndicator.value != ir::IRValue::None ? value.nullIndicator.value : ir.constInt1(false);
      // A value that does not convert is lossy; NULL converts to NULL exactly.
      ir::IRValue lost = ir.bitAnd(result.nullIndicator.value, ir.bitNot(sourceNull));
      // A timestamp stands for the instant it names, which is the value converted, even where no local time reads back
      // as it; every other value is exact when it converts back to itself.
      if (!(source.getTag() == TypeTag::Timestamp && target.getTag() == TypeTag::TimestampTZ)) {
         // Converted back only where the cast gave a value.
         SqlValue returned = emitCast(codegen, *back, result, source.withNullable(true), ErrorHandling::Mask);
         SqlValue original = value;
         original.type = source.withNullable(false);
         original.nullIndicator = {};
         returned.type = source.withNullable(true);
         TypeLogic::Value differs = equality->emitComparison(codegen, TypeLogic::ComparisonMode::IsNot, returned.toLogic(), original.toLogic());
         ir::IRValue differsWhereConverted = ir.bitAnd(differs.value, ir.bitNot(result.nullIndicator.value));
         lost = ir.bitOr(lost, differsWhereConverted);
      }
      failure = lost;
      return result;
   };
   return generateFunc(std::make_unique<GeneratedKernel>(), "castforeq", inputs, resultType, true, emit, backend);
}

KernelHandle generateKernel(const KernelRequest& request, KernelBackend backend) {
   switch (request.operation) {
      case KernelOperation::Comparison: return generateComparisonFcf(static_cast<ComparisonKind>(request.code), request.first, request.second, backend);
      case KernelOperation::Cast: return generateCastFcf(request.first, request.second, static_cast<ErrorHandling::Type>(request.code), backend);
      case KernelOperation::CastForEquality: return generateCastForEqFcf(request.first, request.second, backend);
      case KernelOperation::UnaryFunction: return generateUnaryOperatorFcf(request.code, request.first, backend);
      case KernelOperation::BinaryFunction: return generateBinaryOperatorFcf(request.code, request.first, request.second, backend);
   }
   return {};
}

namespace {

// Lookups generate for the virtual machine while precompiled kernels are switched off.
const bool installed = [] {
   KernelCatalog::installGenerator([](const KernelRequest& request) { return generateKernel(request, KernelBackend::VirtualMachine); });
   return true;
}();

}

}
