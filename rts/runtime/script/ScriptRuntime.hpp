// Run-time functions that the generated code of script functions calls: the stack check at every
// function entry, the sleep that watches for cancellation and the end of a statement whose function
// rolled the transaction back.
#pragma once

#include <cstdint>

namespace norda {

class QueryResources;

class [[gnu::visibility("default")]] ScriptRuntime {
   public:
   // 54001 "stack depth limit exceeded" once the calling thread's stack nears its limit, so that
   // functions calling each other without end fail before the stack overflows.
   static void enterFunction();
   // Zeroes the state block of a function call.
   static void clearState(void* state, uint64_t size);
   // Sleeps for the milliseconds (none when not positive) in short slices, raising the cancellation
   // error as soon as the execution's transaction is cancelled.
   static void sleep(QueryResources& resources, int64_t milliseconds);
   // 40000: the function rolled back the transaction, so the statement that called it ends too.
   [[noreturn]] static void rollBack();
};

}
