// What run-time code asks of a compiled lambda and of the adaptive backend that may recompile it.
#pragma once

#include "rts/runtime/LambdaProgressTracking.hpp"

#include <atomic>
#include <cstdint>
#include <string_view>

namespace norda {

class Scheduler;

namespace codegen {

// How a lambda's code was produced; cheaper modes start faster and run slower.
enum class CompilationMode : int32_t { VMCode = 0, CheapMachineCode = 1, OptimizedMachineCode = 2 };

// The backend that compiled a lambda; implemented by the execution backends.
class Backend {
   public:
   virtual ~Backend() = default;
};

// A backend that starts lambdas cheaply and recompiles them while they run, guided by their
// progress records.
class AdaptiveBackend : public Backend {
   public:
   // Adaptive compilation is on and the lambda is not yet optimised.
   virtual bool wantsProgressTracking(const Lambda& lambda) = 0;
   virtual CompilationMode getCompilationMode(const Lambda& lambda) = 0;
   // Valid as long as the backend lives.
   virtual std::string_view getFunctionName(const Lambda& lambda) = 0;
   virtual Scheduler& getScheduler() = 0;
   // A unit of work of a tracked lambda finished at time now; the backend may summarise the
   // record and decide on a recompilation, guarded by its lastEvaluation and evaluating fields.
   virtual void onWorkUnitFinished(LambdaProgressTracking::WorkRecord& record, Timestamp now) noexcept = 0;
};

}

// The record through which native code calls a compiled function: entry is called with the
// function's arguments followed by the holder's own address; context is for the entry's own use
// (a VM function's closure); owner is the backend that filled it. Entry and context may be
// replaced while other threads call, so both are read and written as single words.
struct LambdaHolder {
   std::atomic<const void*> entry{nullptr};
   std::atomic<const void*> context{nullptr};
   codegen::Backend* owner = nullptr;

   LambdaHolder() = default;
   explicit LambdaHolder(codegen::Backend* owner) : owner(owner) {}
   LambdaHolder(const LambdaHolder&) = delete;
   LambdaHolder& operator=(const LambdaHolder&) = delete;
};
static_assert(sizeof(LambdaHolder) == 24 && std::atomic<const void*>::is_always_lock_free);

// The handle of a compiled function of generated code: its holder, so that the address that
// generated code passes as a Lambda value identifies the function in its backend's tables.
class Lambda : public LambdaHolder {
   public:
   explicit Lambda(codegen::Backend& backend) : LambdaHolder(&backend) {}

   codegen::Backend& getBackend() const noexcept { return *owner; }
};

}
