// The dump runs only for a text that is not NULL; the run time answers the marker for a text that does not
// parse, which joins the operand's NULL.
#include "cts/codegen/typelogic/SyntaxTreeDumpFunction.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/proxy/JSONRuntimeProxy.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/typelogic/StringOperands.hpp"

namespace norda::codegen {

namespace {

using ir::IRValue;
using Value = TypeLogic::Value;

struct DumpSQLAst final : TypeLogic::UnaryFunctionLogic {
   Value emitUnary(CodeGen& codegen, const Value& operand) const override {
      Type type(TypeTag::JSON, true);
      IRValue value = emitWhereNotNull(codegen, operand.null, type, [&] {
         return proxy::JSONRuntime::CdumpSQLAst::call(codegen.emitStringAllocator(), stringoperands::textOf(codegen, operand)).value;
      });
      IRValue unparsed = values::RuntimeStringValue(&codegen, value).hasMarkerHeader().value;
      return {value, values::UInt1(&codegen, operand.null).orOfPresent(values::UInt1(&codegen, unparsed)).value, type};
   }
};

const DumpSQLAst dumpSQLAst;

}

const TypeLogic::UnaryFunctionLogic& korvaneDumpSQLAst() { return dumpSQLAst; }

}
