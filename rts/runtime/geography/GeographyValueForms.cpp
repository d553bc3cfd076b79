// The geography run time's outputs behind the output table's writer convention: the writer and its context
// travel as the run time's sink state.
#include "rts/runtime/geography/GeographyValueForms.hpp"

#include "rts/runtime/geography/GeographyRuntime.hpp"
#include "rts/runtime/geography/GeographySupport.hpp"
#include "rts/runtime/common/OutputCallback.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/WriterSink.hpp"
#include "spatial/MemoryResource.hpp"

#include <string>

namespace norda::geographyvalueforms {

namespace {

template <void (*output)(StringAllocator&, OutputCallback, void*, const Type&, RuntimeString)>
void writeThrough(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   WriterSink sink{writer, context, allocator};
   output(sink.outputAllocator(), &WriterSink::write, &sink, type, *reinterpret_cast<const RuntimeString*>(value));
}

// A value written outside a query (a constant result sent to a client) comes without an allocator, so there is
// no query memory to decode it in: its text is made on the heap.
void writeDetachedText(OutputWriter writer, void* context, RuntimeString geography) {
   if (!geography.length()) return writeValueOutput(nullptr, writer, context, "", 0);
   const SpatialString text = geographyText(geography, *korvane::pmr::new_delete_resource());
   writeValueOutput(nullptr, writer, context, text.data(), text.size());
}

}

void outputText(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   if (!allocator) return writeDetachedText(writer, context, *reinterpret_cast<const RuntimeString*>(value));
   writeThrough<&GeographyRuntime::outputGeography>(allocator, writer, context, type, value);
}

void outputPGBinary(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   writeThrough<&GeographyRuntime::outputPGBinaryGeography>(allocator, writer, context, type, value);
}

void outputBinary(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   writeThrough<&GeographyRuntime::outputBinaryGeography>(allocator, writer, context, type, value);
}

data128_t inputPGBinary(StringAllocator& allocator, const Type& type, RuntimeString input) {
   const RuntimeString value = GeographyRuntime::inputPGBinaryGeography(allocator, type, input);
   return data128_t{value.words[0], value.words[1]};
}

RuntimeString castToText(StringAllocator& allocator, const Type& type, RuntimeString value) {
   std::string text;
   GeographyRuntime::outputGeography(allocator, &appendToString, &text, type, value);
   return allocator.createString(text.data(), static_cast<uint32_t>(text.size()), StringLifetime::Query);
}

}
