// What run-time code asks of a compiled lambda and of the adaptive backend that may recompile it.
#pragma once

#include "rts/runtime/LambdaProgressTracking.hpp"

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

// The handle of a compiled function of generated code; its address identifies it in its
// backend's tables.
class Lambda {
   public:
   explicit Lambda(codegen::Backend& backend) : backend(&backend) {}
   Lambda(const Lambda&) = delete;
   Lambda& operator=(const Lambda&) = delete;

   codegen::Backend& getBackend() const noexcept { return *backend; }

   private:
   codegen::Backend* backend;
};

}
