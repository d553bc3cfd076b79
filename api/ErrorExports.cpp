// The C exports of error records.
#include "api/Boundary.hpp"

namespace nordaapi {

// Lets C code create, read, change and free error records, which travel as norda_error_t pointers
// and are cast back to Error here. The argument checks throw, so the exports call them inside the
// lambda given to guardExport.
void requireArgument(const void* pointer, const char* name, uint32_t contextId) {
   if (!pointer) throw Error("22023", std::string("The argument `") + name + "` must not be null.", contextId);
}

}

using nordaapi::Error;

extern "C" {

norda_error_t* norda_error_create(uint32_t context_id) {
   // The nothrow form makes this return null when memory runs out, instead of throwing into C
   // code.
   return new (std::nothrow) Error("00000", std::string(), context_id);
}

void norda_error_destroy(norda_error_t* error) { delete static_cast<Error*>(error); }

norda_error_t* norda_error_get_field(const norda_error_t* error, int32_t field, norda_error_value_t* value) {
   return nordaapi::guardExport(0x82020fbb, [&] {
      nordaapi::requireArgument(error, "error", 0x82020fbb);
      nordaapi::requireArgument(value, "value", 0x82020fbb);
      static_cast<const Error*>(error)->GetField(field, value);
   });
}

norda_error_t* norda_error_set_field(norda_error_t* error, int32_t field, norda_error_value_t value) {
   return nordaapi::guardExport(0xf3323055, [&] {
      nordaapi::requireArgument(error, "error", 0xf3323055);
      static_cast<Error*>(error)->SetField(field, value);
   });
}

}
