// The resizing of an array stack slot in its record.
#include "ir/StackSlotResize.hpp"

#include "infra/util/RuntimeException.hpp"

#include <cstring>

namespace norda::codegen::ir {

namespace {

// Where an alloca record keeps its element count and its alignment (after the header and the type index), as
// RecordView reads them.
constexpr uint32_t countOffset = 10, alignmentOffset = 14;

}

void resizeStackSlot(IRCodegen& codegen, IRValue slot, uint32_t elementCount, uint8_t alignment) {
   if (slot == IRValue::None || codegen.opcodeOf(slot) != Opcode::Alloca || elementCount == 0 || codegen.record(slot).allocaCount() == 0)
      RuntimeException::throwAssertionFailed("only an array stack slot can be resized, and not to no elements");
   uint8_t* record = codegen.stream.data() + static_cast<uint32_t>(slot) - 1;
   std::memcpy(record + countOffset, &elementCount, sizeof elementCount);
   record[alignmentOffset] = alignment;
}

}
