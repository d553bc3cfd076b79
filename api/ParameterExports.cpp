// The C exports of parameter sets.
#include "api/Boundary.hpp"
#include "api/Parameters.hpp"

extern "C" {

norda_error_t* norda_create_instance_parameters(norda_parameters_t** out, bool use_defaults) {
   return nordaapi::guardExport(0xa58781f4, [&] {
      nordaapi::requireArgument(out, "out", 0xa58781f4);
      auto handle = std::make_unique<norda_parameters>();
      if (use_defaults) handle->parameters = nordaapi::Parameters::instanceDefaults();
      *out = handle.release();
   });
}

norda_parameters_t* norda_parameters_copy(const norda_parameters_t* set) {
   if (!set) return nullptr;
   try {
      return new norda_parameters(*set);
   } catch (...) {
      return nullptr;
   }
}

norda_error_t* norda_parameters_set(norda_parameters_t* set, const char* key, const char* value) {
   return nordaapi::guardExport(0xb591b658, [&] {
      nordaapi::requireArgument(set, "set", 0xb591b658);
      nordaapi::requireArgument(key, "key", 0xb591b658);
      nordaapi::requireArgument(value, "value", 0xb591b658);
      set->parameters.set(key, value);
   });
}

void norda_parameters_destroy(norda_parameters_t* set) { delete set; }

}
