// The element printers of arrays and the choice of one by element kind.
#include "rts/runtime/value/ArrayElementPrinters.hpp"

#include "rts/runtime/value/ArrayReader.hpp"
#include "rts/types/RuntimeString.hpp"

#include <bit>
#include <cstring>

namespace norda::arrayprinters {

namespace {

// Slots are not aligned to their width, so each is read bytewise.
template <typename T>
T loadSlot(const void* element) {
   return ArrayReader::load<T>(static_cast<const char*>(element));
}

}

void printByte(StringAllocator* allocator, OutputWriter writer, void* context, Type elementType, OutputFunction output, const void* element) {
   // The integer printers load unsigned values, which widen with zeros; the output function gets
   // elementType to tell how to read them.
   output(allocator, writer, context, elementType, loadSlot<uint8_t>(element));
}

void printInt16(StringAllocator* allocator, OutputWriter writer, void* context, Type elementType, OutputFunction output, const void* element) {
   // An Int16 of -1 arrives as 65535, so any sign has to be recovered from the low 16 bits.
   output(allocator, writer, context, elementType, loadSlot<uint16_t>(element));
}

void printInt32(StringAllocator* allocator, OutputWriter writer, void* context, Type elementType, OutputFunction output, const void* element) {
   output(allocator, writer, context, elementType, loadSlot<uint32_t>(element));
}

void printInt64(StringAllocator* allocator, OutputWriter writer, void* context, Type elementType, OutputFunction output, const void* element) {
   output(allocator, writer, context, elementType, loadSlot<uint64_t>(element));
}

void printDouble(StringAllocator* allocator, OutputWriter writer, void* context, Type elementType, OutputFunction output,
   const void* element) {
   // The bits are passed on, not the number converted: a conversion would turn 1.5 into 1.
   output(allocator, writer, context, elementType, std::bit_cast<uint64_t>(loadSlot<double>(element)));
}

void printString(StringAllocator* allocator, OutputWriter writer, void* context, Type elementType, OutputFunction output,
   const void* element) {
   // The output function gets a string of its own: the caller's may be reused for the next element.
   RuntimeString copy = *static_cast<const RuntimeString*>(element);
   // The address is that of a local, valid only until the call returns, so the output function
   // must not keep it.
   output(allocator, writer, context, elementType, reinterpret_cast<uint64_t>(&copy));
}

void printFixed128(StringAllocator* allocator, OutputWriter writer, void* context, Type elementType, OutputFunction output,
   const void* element) {
   // A copy, aligned for the output function's 16-byte reads.
   alignas(16) unsigned char copy[16];
   // memcpy places no alignment demand on the element, whose slot may start at any byte.
   std::memcpy(copy, element, sizeof copy);
   output(allocator, writer, context, elementType, reinterpret_cast<uint64_t>(copy));
}

}

namespace norda {

void getElementPrinters(BasicType kind, ElementPrinter& fixed, ElementPrinter& variable) {
   using namespace arrayprinters;
   // The switch has no default, so a value outside the listed kinds leaves both pointers as set
   // here.
   fixed = nullptr;
   variable = nullptr;
   switch (kind) {
      case BasicType::Void:
      case BasicType::Bool: fixed = &printByte; break;
      case BasicType::Int16: fixed = &printInt16; break;
      // Signed and unsigned kinds share a printer because only the width matters for loading.
      case BasicType::UInt32:
      case BasicType::Int32: fixed = &printInt32; break;
      case BasicType::UInt64:
      case BasicType::Int64: fixed = &printInt64; break;
      case BasicType::Double: fixed = &printDouble; break;
      // Varlen goes to variable because its printer expects the address of a RuntimeString, not of
      // a slot. A caller has to build that string first, as ArrayReader::printElement does.
      case BasicType::Varlen: variable = &printString; break;
      case BasicType::Fixed128: fixed = &printFixed128; break;
   }
}

ElementPrinter elementPrinterOf(BasicType kind) {
   ElementPrinter fixed, variable;
   getElementPrinters(kind, fixed, variable);
   // At most one of the two is set, so this choice drops nothing. Callers that need to know which
   // form of element the printer takes have to look at the kind.
   return fixed ? fixed : variable;
}

}
