// The printers of array elements: one per element kind, each loading an element from its slot with the kind's width
// and handing it to the element type's output function. The text, binary and delimited outputs of arrays print
// every element through them, and generated code finds them through the array view.
#pragma once

#include "rts/runtime/common/ValueOutput.hpp"

#include <cstdint>

namespace norda {

// Prints the element at element through output; element is a slot for the fixed-size kinds and the address of a
// string over the element's bytes for variable-size elements.
using ElementPrinter = void (*)(StringAllocator* allocator, OutputWriter writer, void* context, Type elementType, OutputFunction output,
   const void* element);

namespace arrayprinters {

// Kinds Void and Bool: one byte.
void printByte(StringAllocator* allocator, OutputWriter writer, void* context, Type elementType, OutputFunction output, const void* element);
// Kind Int16: two bytes.
void printInt16(StringAllocator* allocator, OutputWriter writer, void* context, Type elementType, OutputFunction output, const void* element);
// Kinds UInt32 and Int32: four bytes.
void printInt32(StringAllocator* allocator, OutputWriter writer, void* context, Type elementType, OutputFunction output, const void* element);
// Kinds UInt64 and Int64: eight bytes as an integer.
void printInt64(StringAllocator* allocator, OutputWriter writer, void* context, Type elementType, OutputFunction output, const void* element);
// Kind Double: eight bytes as a double, whose bits are the word the output function takes.
void printDouble(StringAllocator* allocator, OutputWriter writer, void* context, Type elementType, OutputFunction output,
   const void* element);
// Kind Varlen: a copy of the string at element, passed by address.
void printString(StringAllocator* allocator, OutputWriter writer, void* context, Type elementType, OutputFunction output,
   const void* element);
// Kind Fixed128: a copy of the 16 bytes, passed by address.
void printFixed128(StringAllocator* allocator, OutputWriter writer, void* context, Type elementType, OutputFunction output,
   const void* element);

}

// The printer of an element kind: in fixed for the fixed-size kinds, in variable for variable-size elements, the
// other null; both null for a value that is no kind.
void getElementPrinters(BasicType kind, ElementPrinter& fixed, ElementPrinter& variable);

// The one printer of a kind, whichever of the two it is; null for a value that is no kind.
ElementPrinter elementPrinterOf(BasicType kind);

}
