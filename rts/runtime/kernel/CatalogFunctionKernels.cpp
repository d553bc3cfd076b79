// Kernels of the catalog and session functions, of the descriptions and of json access, as generated code computes
// them: NULL for a NULL argument without a call, and NULL where the run time answers its null marker. The catalog
// functions read the catalog of the current transaction, current_setting the current session (folding leaves it to
// run time, see UnaryExpression::isConstant).
#include "rts/runtime/kernel/CatalogFunctionKernels.hpp"

#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/json/JSONRuntime.hpp"
#include "rts/runtime/kernel/KernelValues.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/kernel/FunctionKernelHandle.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <cstring>

namespace norda {

namespace {

using namespace functionnumbers;

const KernelContext& contextOf(void* context) { return *static_cast<const KernelContext*>(context); }

RuntimeString stringOf(const void* input) { return *static_cast<const RuntimeString*>(input); }

void writeString(void* output, RuntimeString value, bool* outputNull) {
   *outputNull = value.isNullMarker();
   if (!*outputNull) *static_cast<RuntimeString*>(output) = value;
}

uint32_t oidOf(const void* input) {
   uint32_t oid;
   std::memcpy(&oid, input, 4);
   return oid;
}

void writeBool(void* output, bool value) { *static_cast<unsigned char*>(output) = value ? 1 : 0; }

// pg_table_is_visible and pg_function_is_visible.
void visibilityKernel(QueryResources*, const void* input, const bool* inputNull, void* output, bool* outputNull, void* context) {
   *outputNull = *inputNull;
   if (*inputNull) return;
   const uint32_t oid = oidOf(input);
   writeBool(output, contextOf(context).mode == PgTableIsVisible ? OidRuntime::tableIsVisible(oid) : OidRuntime::functionIsVisible(oid));
}

// pg_get_userbyid, current_setting and the syntax-tree dump: texts for the constant, which outlives the query.
void textKernel(QueryResources* resources, const void* input, const bool* inputNull, void* output, bool* outputNull, void* context) {
   *outputNull = *inputNull;
   if (*inputNull) return;
   const KernelContext& types = contextOf(context);
   StringAllocator& allocator = resources->stringAllocator;
   switch (types.mode) {
      case PgGetUserById: return writeString(output, OidRuntime::getUserById(&allocator, oidOf(input), false), outputNull);
      case CurrentSetting:
         return writeString(output, StringRuntime::currentSetting(allocator, kernelvalues::readText(input, types.from), false, false), outputNull);
      default: return writeString(output, JSONRuntime::dumpSQLAst(allocator, kernelvalues::readText(input, types.from)), outputNull);
   }
}

// col_description: the comment on a column, NULL without one.
void columnDescriptionKernel(QueryResources* resources, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output,
                             bool* outputNull, void* context) {
   *outputNull = *leftNull || *rightNull;
   if (*outputNull) return;
   const auto column = static_cast<int32_t>(kernelvalues::readInteger(right, contextOf(context).to));
   writeString(output, OidRuntime::getColumnDescription(&resources->stringAllocator, oidOf(left), column), outputNull);
}

// obj_description and shobj_description: the engine keeps no comments on objects, so NULL for every input.
void noDescriptionKernel(QueryResources*, const void*, const bool*, const void*, const bool*, void*, bool* outputNull, void*) { *outputNull = true; }

// -> and ->>: the member of a key or the element of a position, as json or as text; NULL where it is missing.
void traverseKernel(QueryResources* resources, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output,
                    bool* outputNull, void* context) {
   *outputNull = *leftNull || *rightNull;
   if (*outputNull) return;
   const KernelContext& types = contextOf(context);
   const RuntimeString document = stringOf(left);
   RuntimeString found = types.to.getTag() == TypeTag::Integer
                            ? JSONRuntime::traverseArray(resources->stringAllocator, document, static_cast<int>(kernelvalues::readInteger(right, types.to)))
                            : JSONRuntime::traverseObject(document, stringOf(right));
   if (types.mode == TraverseDeref) found = JSONRuntime::getValueText(resources->stringAllocator, found);
   writeString(output, found, outputNull);
}

bool isText(TypeTag tag) { return tag == TypeTag::Char || tag == TypeTag::Varchar || tag == TypeTag::Clob; }

bool isString(TypeTag tag) { return isText(tag) || tag == TypeTag::Char1; }

}

KernelHandle lookupCatalogUnaryKernel(uint32_t functionId, Type argument) {
   const TypeTag tag = argument.getTag();
   switch (functionId) {
      case PgTableIsVisible:
      case PgFunctionIsVisible:
         if (!OidRuntime::isObjectIdTag(tag)) return {};
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&visibilityKernel), argument, argument, functionId);
      case PgGetUserById:
         if (!OidRuntime::isObjectIdTag(tag)) return {};
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&textKernel), argument, argument, functionId, true);
      case CurrentSetting:
      case KvDumpSQLAst:
         if (!isString(tag)) return {};
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&textKernel), argument, argument, functionId, true);
      default: return {};
   }
}

KernelHandle lookupCatalogBinaryKernel(uint32_t functionId, Type left, Type right) {
   switch (functionId) {
      case ColDescription:
         if (!OidRuntime::isObjectIdTag(left.getTag()) || right.getTag() != TypeTag::Integer) return {};
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&columnDescriptionKernel), left, right, functionId, true);
      case ObjDescription:
      case ShObjDescription:
         if (!OidRuntime::isObjectIdTag(left.getTag()) || !isText(right.getTag())) return {};
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&noDescriptionKernel), left, right, functionId, false);
      case Traverse:
      case TraverseDeref:
         if (left.getTag() != TypeTag::JSON || (right.getTag() != TypeTag::Integer && right.getTag() != TypeTag::Varchar)) return {};
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&traverseKernel), left, right, functionId, true);
      default: return {};
   }
}

}
