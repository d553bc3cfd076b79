// Result rows from generated code: the scratch buffers of the output callback and the DataRow of a row.
#include "tools/nordad/LibpqRuntime.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "tools/nordad/Messages.hpp"

#include <cstring>

namespace server {

char* LibpqRuntime::serverOutput(norda::StringAllocator*, OutputDescription& description, char* position,
   const char* data, uint64_t length) {
   if (position || data) {
      if (length) std::memcpy(position, data, length);
      return position + length;
   }
   if (length >> 32)
      throw norda::RuntimeException(norda::makeSqlstate("54S01"), norda::LocalizedString("tools/nordad/Query", "string value too large"));
   const norda::byte_t** pair = description.data + 2 * uint64_t{description.slot};
   if (length == 0) {
      // Non-null and of length 0: the empty value, not NULL.
      auto* self = reinterpret_cast<const norda::byte_t*>(&description);
      pair[0] = pair[1] = self;
      return reinterpret_cast<char*>(&description);
   }
   WriteBuffer::QueryMessageBuffer::ScratchBuffer& scratch = description.out->scratch[description.slot];
   // Grows to exactly the value's size and keeps its contents; a smaller value reuses it.
   if (scratch.size() < length) {
      if (scratch.capacity() < length) scratch.reserve(length);
      scratch.resize(length);
   }
   pair[0] = scratch.data();
   pair[1] = scratch.data() + length;
   return reinterpret_cast<char*>(scratch.data());
}

void LibpqRuntime::sendTuple(WriteBuffer::QueryMessageBuffer& buffer, const norda::byte_t* const* values, uint32_t count) {
   appendDataRow(buffer, values, count);
}

}
