// Packing values into the parameter block that generated code reads: each slot holds the value's
// data as its IR kind holds it (a run-time string for string types) and its null byte.
#include "cts/algebra/SqlValue.hpp"
#include "rts/runtime/session/ParameterBlock.hpp"

#include <cstring>

namespace norda {

namespace {

bool isString(const Type& type) { return type.getBasicType() == BasicType::Varlen; }

}

uint64_t SqlValue::getPackedSize() const {
   uint64_t size = ParameterBlock::slotSize;
   if (!null && isString(type) && payload.size() > RuntimeString::maxInlineLength) size += payload.size();
   return size;
}

ParameterBlock SqlValue::packParameters(const std::vector<SqlValue>& values) {
   uint64_t total = 0;
   for (const SqlValue& value : values) total += value.getPackedSize();
   ParameterBlock block(total);
   uint8_t* slot = block.data();
   char* strings = reinterpret_cast<char*>(slot + values.size() * ParameterBlock::slotSize);
   for (const SqlValue& value : values) {
      if (value.null) {
         slot[ParameterBlock::nullOffset] = 1;
      } else if (isString(value.type)) {
         RuntimeString string;
         if (value.payload.size() > RuntimeString::maxInlineLength) {
            std::memcpy(strings, value.payload.data(), value.payload.size());
            string = RuntimeString::view(strings, static_cast<uint32_t>(value.payload.size()));
            strings += value.payload.size();
         } else {
            string = value.getRuntimeString();
         }
         std::memcpy(slot, string.words, sizeof(string.words));
      } else {
         std::memcpy(slot, value.data, sizeof(value.data));
      }
      slot += ParameterBlock::slotSize;
   }
   return block;
}

}
