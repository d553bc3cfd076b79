// The casts, comparison and access functions of json and the lists under which its type logic finds them. A
// document is held as its text; access reads the text, and a member or element that is not there comes back as
// the null marker, so that it answers NULL.
#include "cts/codegen/typelogic/JSON.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/proxy/JSONRuntimeProxy.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/typelogic/String.hpp"
#include "cts/codegen/typelogic/StringOperands.hpp"
#include "cts/codegen/typelogic/TextInputCast.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

namespace norda::codegen {

namespace {

using namespace functionnumbers;
using namespace stringoperands;
using ir::IRValue;
using P = proxy::JSONRuntime;

// The text, checked in the request's error mode.
struct CastFromString final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue& failure) const override {
      TypeLogic::CastRequest withAllocator = request;
      withAllocator.stringAllocator = codegen.emitStringAllocator().value;
      return emitTextInputCast(codegen, withAllocator, failure, P::CinputJSON::object(), P::CinputJSONMask::object(),
         P::CinputJSONKnownSafe::object());
   }
};

// A member (by a text key) or an element (by an integer index), as json or, dereferenced, as text; NULL where
// it is missing.
template <bool byKey, bool deref>
struct Access final : TypeLogic::BinaryFunctionLogic {
   Value emitBinary(CodeGen& codegen, const Value& left, const Value& right) const override {
      IRValue null = values::UInt1(&codegen, left.null).orOfPresent(values::UInt1(&codegen, right.null)).value;
      Type type = deref ? Type(TypeTag::Varchar, true) : Type(TypeTag::JSON, true);
      IRValue value = emitWhereNotNull(codegen, null, type, [&] {
         values::RawValue found = byKey ? P::CtraverseObject::call(raw(codegen, left.value), textOf(codegen, right))
                                        : P::CtraverseArray::call(codegen.emitStringAllocator(), raw(codegen, left.value), raw(codegen, right.value));
         return deref ? P::CgetValueText::call(codegen.emitStringAllocator(), found).value : found.value;
      });
      return {value, values::UInt1(&codegen, null).orOfPresent(values::UInt1(&codegen, values::RuntimeStringValue(&codegen, value).hasMarkerHeader().value)).value, type};
   }
};

// A document as text is its text, limited to the target's declared length as any text is.
struct CastToText final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue& failure) const override {
      TypeLogic::CastRequest asText = request;
      asText.source.type = Type(TypeTag::Varchar, request.source.type.isNullable());
      const TypeLogic::CastLogic* cast = TypeLogic::findCast(asText.source.type, request.target);
      if (!cast) RuntimeException::throwAssertionFailed("text has no cast into a string type");
      return cast->emitCast(codegen, asText, failure);
   }
};

const CastFromString castFromString;
const CastToText castToText;
const Access<true, false> traverseObject;
const Access<false, false> traverseArray;
const Access<true, true> traverseObjectText;
const Access<false, true> traverseArrayText;

const TypeLogic::CastEntry jsonCasts[] = {{TypeTag::Char, &castFromString}, {TypeTag::Varchar, &castFromString}, {TypeTag::Clob, &castFromString}};
// Two documents are equal when their texts are: white space and member order count.
const TypeLogic::ComparisonEntry jsonComparisons[] = {{TypeTag::JSON, &String::byteWiseComparison()}};
const TypeLogic::BinaryEntry jsonBinaryFunctions[] = {{Traverse, TypeTag::Varchar, &traverseObject},
                                                      {Traverse, TypeTag::Integer, &traverseArray},
                                                      {TraverseDeref, TypeTag::Varchar, &traverseObjectText},
                                                      {TraverseDeref, TypeTag::Integer, &traverseArrayText}};

const struct JSONInitialization {
   JSONInitialization() { JSON::initialize(); }
} jsonInitialization;

}

void JSON::initialize() {
   static JSON logic(jsonCasts, {}, jsonComparisons, {}, jsonBinaryFunctions, {});
   install(TypeTag::JSON, logic);
}

const TypeLogic::CastLogic& JSON::textCast() { return castToText; }

}
