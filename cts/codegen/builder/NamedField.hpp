// A member of a run-time class's type that generated code reads by name: its index among the type's
// members (opaque stretches included) and the name the loaded value carries.
#pragma once

#include <cstdint>
#include <string_view>

namespace norda::codegen::proxy {

struct NamedField {
   uint32_t index;
   std::string_view name;
};

}
