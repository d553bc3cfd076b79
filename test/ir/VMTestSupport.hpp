// Test support for the VM: running code on a thread with a worker's stack, and evaluating one
// instruction on given operand values.
#pragma once

#include "infra/osdep/Thread.hpp"
#include "ir/VMCodeObject.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <type_traits>

namespace norda::codegen::test {

// Runs body on a new thread with an 8 MiB stack whose base is marked, as the workers that run
// generated code have; an exception of body is raised again in the caller. Called on such a thread
// already, body runs there: a thread per call made tests of many generated calls spend their time
// creating threads.
inline void runOnVMThread(const std::function<void()>& body) {
   static thread_local bool onVMThread = false;
   if (onVMThread) {
      body();
      return;
   }
   struct Job {
      const std::function<void()>* body;
      std::exception_ptr error;
   } job{&body, nullptr};
   pthread_attr_t attributes;
   ASSERT_EQ(pthread_attr_init(&attributes), 0);
   ASSERT_EQ(pthread_attr_setstacksize(&attributes, 8 << 20), 0);
   pthread_t thread;
   auto start = [](void* argument) -> void* {
      auto* job = static_cast<Job*>(argument);
      Thread::markStackBase();
      onVMThread = true;
      try {
         (*job->body)();
      } catch (...) {
         job->error = std::current_exception();
      }
      return nullptr;
   };
   int created = pthread_create(&thread, &attributes, start, &job);
   pthread_attr_destroy(&attributes);
   ASSERT_EQ(created, 0);
   pthread_join(thread, nullptr);
   if (job.error) std::rethrow_exception(job.error);
}

// The value of a slot of T's width.
template <class T>
T slotValue(const void* bytes) {
   T value;
   std::memcpy(&value, bytes, sizeof(T));
   return value;
}

// The return opcode of a result width.
inline VMOpcode returnOf(size_t bytes) {
   switch (bytes) {
      case 1: return VMOpcode::RetI8;
      case 2: return VMOpcode::RetI16;
      case 4: return VMOpcode::RetI32;
      case 8: return VMOpcode::RetI64;
      default: return VMOpcode::RetD128;
   }
}

// Slots of the one-instruction functions: operands at 16, 32 and 48, the result at 64.
inline constexpr uint32_t operandSlots[] = {16, 32, 48};
inline constexpr uint32_t resultSlot = 64;

// A function that runs `opcode` with A = result slot and B, C, D = the operand slots holding the
// arguments, and returns the result slot in R's width. Must run on a VM thread.
template <class R, class... Operands>
R evaluate(VMOpcode opcode, Operands... operands) {
   static_assert(sizeof...(Operands) <= 3);
   VMCodeObject code;
   std::vector<VMArgument> arguments;
   uint8_t block[48] = {};
   size_t used = 0;
   size_t index = 0;
   auto pack = [&](auto value) {
      arguments.push_back({static_cast<uint32_t>(sizeof(value)), operandSlots[index++]});
      std::memcpy(block + used, &value, sizeof(value));
      used += sizeof(value);
   };
   (pack(operands), ...);
   uint32_t function = code.addFunction(96, arguments);
   code.append({opcode, resultSlot, operandSlots[0], operandSlots[1], operandSlots[2]});
   code.append({returnOf(sizeof(R)), resultSlot});
   alignas(16) uint8_t result[16] = {};
   code.run(function, result, block);
   return slotValue<R>(result);
}

}
