// Bridges the array run time's output, which writes through a sink, to the writers of the value output table.
#include "rts/runtime/value/ArrayValueOutput.hpp"

#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/common/OutputCallback.hpp"
#include "rts/runtime/query/QueryResources.hpp"

#include <string>

namespace norda {

namespace {

// Lets the array run time write through an OutputWriter. Each output function packs its writer,
// allocator and context into a Bridge on its own stack and passes that as the sink's state, and
// forward unpacks it for each piece. The cast to text needs no bridge: it gathers the brace form
// in a string first.
struct Bridge {
   OutputWriter writer;
   StringAllocator* allocator;
   void* context;
};

// The token is the writer's destination pointer, and the returned one goes into the next call.
// outputArray opens with a null token and null bytes, which a writer such as gatherElement takes
// as a reservation, so both must pass through unchanged.
void* forward(StringAllocator&, void* state, void* token, const char* bytes, uint64_t count) {
   auto& bridge = *static_cast<Bridge*>(state);
   return bridge.writer(bridge.allocator, bridge.context, static_cast<char*>(token), bytes, count);
}

// Values written outside a query (constants sent to a client) come without an allocator; their elements need none.
StringAllocator& allocatorOf(StringAllocator* allocator) { return allocator ? *allocator : StringAllocator::detached(); }

}

namespace arrayvalueoutput {

void outputText(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   // The word is the address of a RuntimeString, so that view must stay valid during the call. The
   // writer still gets the caller's allocator, null included.
   Bridge bridge{writer, allocator, context};
   ArrayRuntime::outputArray(allocatorOf(allocator), &forward, &bridge, type, *reinterpret_cast<const RuntimeString*>(value));
}

void outputBinary(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   Bridge bridge{writer, allocator, context};
   ArrayRuntime::outputBinaryArray(allocatorOf(allocator), &forward, &bridge, type, *reinterpret_cast<const RuntimeString*>(value));
}

void outputPGBinary(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   Bridge bridge{writer, allocator, context};
   ArrayRuntime::outputPGBinaryArray(allocatorOf(allocator), &forward, &bridge, type, *reinterpret_cast<const RuntimeString*>(value));
}

}

RuntimeString ArrayRuntime::castToText(StringAllocator& allocator, const Type& arrayType, RuntimeString array) {
   std::string text;
   outputArray(allocator, &appendToString, &text, arrayType, array);
   return allocator.createString(text.data(), static_cast<uint32_t>(text.size()), StringLifetime::Query);
}

}
