// A value output table's writer as the sink of the value run-times' output functions, for the types whose
// run time writes through a sink: the writer, its context and its allocator travel as the sink's state.
#pragma once

#include "rts/runtime/common/OutputCallback.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/common/ValueOutput.hpp"

namespace norda {

struct WriterSink {
   OutputWriter writer;
   void* context;
   StringAllocator* allocator;

   // The token is the writer's position.
   static void* write(StringAllocator&, void* state, void* token, const char* bytes, uint64_t count) {
      auto& sink = *static_cast<WriterSink*>(state);
      return sink.writer(sink.allocator, sink.context, static_cast<char*>(token), bytes, count);
   }
   // The allocator the run time's output is given: a writer without one (COPY's) gets the detached allocator.
   StringAllocator& outputAllocator() const { return allocator ? *allocator : StringAllocator::detached(); }
};

}
