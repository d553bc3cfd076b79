// One named step of asynchronous work: the completion handler of every network operation of a connection.
#pragma once

#include "infra/util/Log.hpp"
#include "infra/util/Setting.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_allocator.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/recycling_allocator.hpp>
#include <boost/asio/require.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <system_error>
#include <type_traits>
#include <utility>

namespace norda {

class AsioContinuationCallback;
class Communicator;

extern Setting<bool> logContinuations;                                // log_continuations
extern Setting<std::chrono::milliseconds> logSlowContinuationThreshold; // log_slow_continuation_threshold

// A continuation carries a work function for success and an error function for failure, the
// guard that serialises the work of its connection, the session's log context and the link to
// the communicator whose transfer it completes. It is movable, not copyable, and invoked at
// most once. Handed to Boost.Asio as a completion handler it brings its own associated
// executor (ContinuationExecutor): every step of an operation that ends in it, the
// intermediate steps of composed reads, writes and TLS exchanges included, runs through the
// invocation hook, which accounts the step, takes the guard, and reports steps of 2 s or more
// as "asio-continuation-slow".
class Continuation {
   public:
   // Releases what it holds on destruction; the plain guard holds nothing.
   class ContinuationGuard {
      public:
      virtual ~ContinuationGuard() = default;
   };

   class ProtectedFunction {
      public:
      virtual ~ProtectedFunction() = default;
      virtual void run(ContinuationGuard& guard) = 0;
      virtual std::unique_ptr<ContinuationGuard> createGuard() = 0;
   };

   // A function without a guard; an empty function throws std::bad_function_call when run.
   class Function final : public ProtectedFunction {
      public:
      explicit Function(std::function<void()> function) : function(std::move(function)) {}
      void run(ContinuationGuard&) override { function(); }
      std::unique_ptr<ContinuationGuard> createGuard() override { return std::make_unique<ContinuationGuard>(); }

      private:
      std::function<void()> function;
   };

   // The Multiplexer's slot of the callback that accounts network-thread invocations.
   using CallbackHolder = std::unique_ptr<AsioContinuationCallback>;

   // name must outlive the continuation (callers pass literals); the context is cloned.
   // holder may be null: such a continuation is timed but not accounted.
   Continuation(std::unique_ptr<ProtectedFunction> work, std::unique_ptr<ProtectedFunction> error, const char* name,
      const logging::LogContext& context, CallbackHolder* holder);
   Continuation(Continuation&& other) noexcept : state(std::exchange(other.state, nullptr)) {}
   Continuation& operator=(Continuation&& other) noexcept;
   Continuation(const Continuation&) = delete;
   Continuation& operator=(const Continuation&) = delete;
   ~Continuation();

   // The completion-handler forms; the byte count is ignored. Boost errors keep their category.
   void operator()(std::error_code error, std::size_t bytes);
   void operator()(const boost::system::error_code& error, std::size_t bytes = 0) {
      (*this)(static_cast<std::error_code>(error), bytes);
   }
   // Success: for scheduler jobs and posted continuations.
   void operator()();

   // direction 0 = read, 1 = write; the completion clears that pending flag of the communicator.
   void setCommunicator(Communicator* communicator, int direction);

   const char* getName() const;
   const logging::LogContext& getLogContext() const;

   // Everything lives in one heap block whose address survives moves, so that the guard a hook
   // stores is found wherever the continuation has been moved to. Hooks hold a reference of
   // their own, since the next step of an operation may finish the continuation on another
   // thread while a hook still reports.
   struct State;

   // The invocation hook around one step f whose final handler is this continuation.
   class Invocation {
      public:
      explicit Invocation(State& state);
      ~Invocation();
      Invocation(const Invocation&) = delete;
      Invocation& operator=(const Invocation&) = delete;

      private:
      State& state;
      AsioContinuationCallback* callback = nullptr;
      int64_t start;
      int64_t lockAcquired;
      std::unique_ptr<ContinuationGuard> guard;
   };

   State* getState() const noexcept { return state; }

   // The steps that a network thread runs one after the other. A step that starts an operation which
   // completes at once (a receive or send the socket takes without waiting, a continuation posted from
   // that thread) need not go through the I/O loop, where another network thread would be woken for it:
   // the thread that ran the step runs it next, once the step has ended and released its guard, never
   // inside the call that started it. A thread takes at most chainLimit such steps in a row, so that one
   // busy connection cannot keep it from the loop.
   static constexpr unsigned chainLimit = 64;
   // True while the calling thread runs a step through the invocation hook and may take another one.
   static bool canRunAfterCurrentStep() noexcept;
   // Moves the continuation in to run with the given result after the current step, through the
   // invocation hook like every step; only when canRunAfterCurrentStep() is true. loop is the I/O
   // loop that would have run it.
   static void runAfterCurrentStep(Continuation&& continuation, boost::asio::any_io_executor loop, std::error_code error = {});
   // Hands the steps queued on this thread to their I/O loops, for a step that is about to wait for
   // what one of them does (the accounting of a write that completed at once).
   static void handQueuedStepsToLoop();
   // Opens the calling thread's chain of steps when none is open; the outermost one runs the steps
   // queued by runAfterCurrentStep and, when it ends, destroys those left unrun by an exception.
   class Chain {
      public:
      Chain();
      ~Chain();
      Chain(const Chain&) = delete;
      Chain& operator=(const Chain&) = delete;
      void runQueued();

      private:
      bool outermost;
   };

   private:
   void invoke(std::error_code error);
   void execute(std::error_code error, ContinuationGuard& guard);

   State* state;
};

// Every continuation is the next step of its connection: when an operation that a network thread starts
// completes within the call, Boost.Asio queues its continuation on that thread's own queue rather than
// waking another thread for it. Started on any other thread, it is queued for the network threads.
inline bool asio_handler_is_continuation(Continuation*) { return true; }

// The associated executor of a continuation: the I/O object's executor, with every function it
// runs wrapped in the continuation's invocation hook. Properties pass through to the inner one.
template <class Inner>
class ContinuationExecutor {
   public:
   ContinuationExecutor(Continuation::State* state, Inner inner) noexcept : state(state), inner(std::move(inner)) {}

   template <class F>
   void execute(F&& f) const {
      inner.execute([state = state, f = std::forward<F>(f)]() mutable {
         Continuation::Chain chain;
         {
            Continuation::Invocation invocation(*state);
            std::move(f)();
         }
         chain.runQueued();
      });
   }

   template <class Property>
      requires boost::asio::can_query<const Inner&, Property>::value
   decltype(auto) query(const Property& property) const
      noexcept(boost::asio::is_nothrow_query<const Inner&, Property>::value) {
      return boost::asio::query(inner, property);
   }

   template <class Property>
      requires boost::asio::can_require<const Inner&, Property>::value
   auto require(const Property& property) const {
      using Result = std::decay_t<typename boost::asio::require_result<const Inner&, Property>::type>;
      return ContinuationExecutor<Result>(state, boost::asio::require(inner, property));
   }

   template <class Property>
      requires boost::asio::can_prefer<const Inner&, Property>::value
   auto prefer(const Property& property) const {
      using Result = std::decay_t<typename boost::asio::prefer_result<const Inner&, Property>::type>;
      return ContinuationExecutor<Result>(state, boost::asio::prefer(inner, property));
   }

   const Inner& getInner() const noexcept { return inner; }

   friend bool operator==(const ContinuationExecutor& a, const ContinuationExecutor& b) noexcept {
      return a.state == b.state && a.inner == b.inner;
   }
   friend bool operator!=(const ContinuationExecutor& a, const ContinuationExecutor& b) noexcept { return !(a == b); }

   private:
   Continuation::State* state;
   Inner inner;
};

}

namespace boost::asio {

template <class Executor>
struct associated_executor<norda::Continuation, Executor> {
   using type = norda::ContinuationExecutor<Executor>;
   static type get(const norda::Continuation& continuation, const Executor& executor = Executor()) noexcept {
      return type(continuation.getState(), executor);
   }
};

// Operation memory of continuations comes from the per-thread recycling caches.
template <class Allocator>
struct associated_allocator<norda::Continuation, Allocator> {
   using type = recycling_allocator<void>;
   static type get(const norda::Continuation&, const Allocator& = Allocator()) noexcept { return type(); }
};

}
