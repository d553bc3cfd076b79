// The class type that stands for a norda::Locale (the localized names and week rules of date/time code) in
// generated code.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"

namespace norda {
class Locale;
}

namespace norda::codegen::proxy {

struct Locale {
   // "norda::Locale": opaque to generated code, which only passes its address on.
   static ir::Type getType();
};

template <>
struct ProxyClassOf<norda::Locale> {
   using type = proxy::Locale;
};

}
