// The class type of the growable script string (norda::ScriptString), with the members generated code reads, and
// the proxies of its functions.
#pragma once

#include "cts/codegen/builder/NamedField.hpp"
#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/runtime/script/ScriptString.hpp"

namespace norda::codegen::proxy {

struct ScriptString {
   // "norda::ScriptString": the first byte (int8*, null without a buffer) and the length in use (int32, unsigned)
   // at their places, the capacity opaque.
   static ir::Type getType();
   static constexpr NamedField data{0, "data"};
   static constexpr NamedField length{1, "length"};

   using T = norda::ScriptString;
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cassign, &T::assign, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cappend, &T::append, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CappendMultiple, &T::appendMultiple, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cmove, &T::move, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cclear, &T::clear, 0);
};

template <>
struct ProxyClassOf<norda::ScriptString> {
   using type = proxy::ScriptString;
};

}
