// What run-time code asks of a compiled lambda and of the adaptive backend that may recompile it.
#pragma once

#include "rts/runtime/query/LambdaProgressTracking.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace norda {

class Lambda;
class Scheduler;

namespace codegen {

namespace ir {
class IRContainer;
enum class IRFunction : uint32_t;
}

// How a lambda's code was produced; cheaper modes start faster and run slower.
enum class CompilationMode : int32_t { VMCode = 0, CheapMachineCode = 1, OptimizedMachineCode = 2 };

// Given a function of the unit being compiled, a lambda that exists elsewhere for it, or a null
// lambda when the backend has to compile the function itself.
using FunctionResolver = std::function<Lambda(ir::IRFunction)>;

// Turns the IR of one compilation unit into callable functions; owns the code and the holders it
// hands out, so its lambdas stay valid until it is destroyed or compiles again.
class Backend {
   public:
   virtual ~Backend() = default;

   // Makes every listed function callable; with dump given, replaces *dump by a text dump of the
   // generated code.
   virtual void compile(const ir::IRContainer& container, const std::vector<ir::IRFunction>& functions,
                        std::string* dump) = 0;
   // The lambda of a function of the latest compile.
   virtual Lambda getFunction(ir::IRFunction function) = 0;
   // Bytes held by the generated code and the backend's own bookkeeping.
   virtual uint64_t getMemoryFootprint() const = 0;
   // The largest stack frame of generated machine code; empty for interpreted code.
   virtual std::optional<uint64_t> getMaxStackSize() const = 0;

   // Answers every function with a null lambda.
   static const FunctionResolver nullResolver;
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
   // A drive of a tracked lambda ended, with the record's slots as they finished; a backend that keeps no
   // history of earlier drives ignores it.
   virtual void onTrackingFinished(const LambdaProgressTracking::WorkRecord&) noexcept {}
   // Run-time operators call this before they run the lambda over work rows or entries; with
   // enough work the lambda is recompiled on the calling thread before it returns.
   virtual void upgradeUsingThreshold(const Lambda& lambda, double work, double thresholdCheap, double thresholdOpt) = 0;
   // As upgradeUsingThreshold, for work that adds to what the lambda's earlier calls of this kind reported (a
   // sort's comparisons, run after run of a cached plan): a backend that keeps the plan's history weighs their sum.
   virtual void upgradeUsingAddedWork(const Lambda& lambda, double work, double thresholdCheap, double thresholdOpt) {
      upgradeUsingThreshold(lambda, work, thresholdCheap, thresholdOpt);
   }
};

}

// What a lambda designates: native callers invoke entry with the function's arguments and the
// holder's address last. Entry and context may be replaced while other threads call, so both are
// read and written as single atomic words; context belongs to the backend (for VM code its closure).
struct LambdaHolder {
   std::atomic<const void*> entry{nullptr};
   std::atomic<const void*> context{nullptr};
   codegen::Backend* owner = nullptr;
};
static_assert(sizeof(LambdaHolder) == 24 && std::atomic<const void*>::is_always_lock_free);

// The handle of a compiled function of generated code: the address of its holder, which
// identifies it in its backend's tables; null is no function.
class Lambda {
   public:
   constexpr Lambda() noexcept = default;
   explicit constexpr Lambda(LambdaHolder* holder) noexcept : holder(holder) {}

   LambdaHolder* getHolder() const noexcept { return holder; }
   explicit operator bool() const noexcept { return holder != nullptr; }
   codegen::Backend& getBackend() const noexcept { return *holder->owner; }
   friend bool operator==(Lambda, Lambda) noexcept = default;

   private:
   LambdaHolder* holder = nullptr;
};
static_assert(sizeof(Lambda) == 8 && std::is_trivially_copyable_v<Lambda>);

// The adaptive backend that owns lambda; null for a null lambda, one without a backend or one of
// another backend.
inline codegen::AdaptiveBackend* adaptiveBackendOf(const Lambda& lambda) {
   if (!lambda || !lambda.getHolder()->owner) return nullptr;
   return dynamic_cast<codegen::AdaptiveBackend*>(&lambda.getBackend());
}

// Lets the adaptive backend that owns lambda recompile it for work done or about to be done; any
// other lambda is left as it is.
inline void upgradeIfAdaptive(const Lambda& lambda, double work, double cheap, double optimized) {
   if (auto* adaptive = adaptiveBackendOf(lambda)) adaptive->upgradeUsingThreshold(lambda, work, cheap, optimized);
}

// The same for work that adds to the lambda's earlier reports of it (AdaptiveBackend::upgradeUsingAddedWork).
inline void upgradeIfAdaptiveByAddedWork(const Lambda& lambda, double work, double cheap, double optimized) {
   if (auto* adaptive = adaptiveBackendOf(lambda)) adaptive->upgradeUsingAddedWork(lambda, work, cheap, optimized);
}

// A lambda whose function has the signature R(A...): what run-time functions receive to call
// generated code back (a sort's comparator, a state initialiser). Passed like a pointer.
template <class Signature>
class TypedLambda;

template <class R, class... A>
class TypedLambda<R(A...)> : public Lambda {
   public:
   constexpr TypedLambda() noexcept = default;
   explicit constexpr TypedLambda(Lambda lambda) noexcept : Lambda(lambda) {}

   // Calls the current entry with the arguments and the holder's address last.
   R operator()(A... arguments) const {
      LambdaHolder* holder = getHolder();
      using Entry = R (*)(A..., const LambdaHolder*);
      auto entry = reinterpret_cast<Entry>(const_cast<void*>(holder->entry.load(std::memory_order_acquire)));
      return entry(arguments..., holder);
   }
};

inline const codegen::FunctionResolver codegen::Backend::nullResolver = [](ir::IRFunction) { return Lambda(); };

}
