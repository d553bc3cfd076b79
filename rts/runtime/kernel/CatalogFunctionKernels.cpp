// Kernels of the descriptions the engine keeps none of and of json access, as generated code computes them: NULL
// for a NULL argument without a call, and NULL where the run time answers its null marker. current_setting has no
// kernel: it reads the session when the statement runs, and a set_config before it in the statement changes it.
#include "rts/runtime/kernel/CatalogFunctionKernels.hpp"

#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/json/JSONRuntime.hpp"
#include "rts/runtime/kernel/KernelValues.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/kernel/FunctionKernelHandle.hpp"

namespace norda {

namespace {

using namespace functionnumbers;

const KernelContext& contextOf(void* context) { return *static_cast<const KernelContext*>(context); }

RuntimeString stringOf(const void* input) { return *static_cast<const RuntimeString*>(input); }

void writeString(void* output, RuntimeString value, bool* outputNull) {
   *outputNull = value.isNullMarker();
   if (!*outputNull) *static_cast<RuntimeString*>(output) = value;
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

}

KernelHandle lookupCatalogBinaryKernel(uint32_t functionId, Type left, Type right) {
   switch (functionId) {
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
