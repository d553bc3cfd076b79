// Continuations: construction, invocation with classification of transfer errors, and the invocation hook.
#include "infra/net/Continuation.hpp"

#include "infra/net/Communicator.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/osdep/Timestamp.hpp"
#include "infra/parallel/Multiplexer.hpp"
#include "infra/util/JSONWriter.hpp"

#include <boost/asio/append.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <vector>

namespace norda {

// Runs the asynchronous steps of connections, each with its guard, accounting and error logging.
// The invocation hook takes the guard and publishes it in the shared state; when the handler then
// fires, invoke finds it there and execute runs either the work or the error function under it.
// The hook's destructor reports slow steps, withdraws the guard and drops its reference. Steps
// that can follow at once wait in a thread-local chain, which the outermost Chain on that thread
// drains after the current hook has ended.
Setting<bool> logContinuations(SettingOptions::Public | SettingOptions::Mutable, "log_continuations",
   "Log the name of the continuation at creation and execution time", false);
// Compared with the whole time of a hook, including the wait for the guard.
Setting<std::chrono::milliseconds> logSlowContinuationThreshold(SettingOptions::Mutable, "log_slow_continuation_threshold",
   "Steps of connections that take this long or longer are logged as slow", std::chrono::milliseconds(2000));

struct Continuation::State {
   State(std::unique_ptr<ProtectedFunction> work, std::unique_ptr<ProtectedFunction> error, const char* name,
      const logging::LogContext& context, CallbackHolder* holder)
      : work(std::move(work)), error(std::move(error)), name(name), context(context.clone()), holder(holder) {}

   std::unique_ptr<ProtectedFunction> work;
   std::unique_ptr<ProtectedFunction> error;
   const char* name;
   logging::LogContext context;
   // No-op on this platform; kept for as long as the continuation exists.
   TimerResolutionGuard timerResolution;
   // The guard of the hook that currently runs for this continuation, owned by that hook.
   std::atomic<ContinuationGuard*> guardCell{nullptr};
   // Not owned, and null when the continuation completes no transfer; otherwise it must still be
   // alive when the step executes. The direction matters only when this is set.
   Communicator* communicator = nullptr;
   int direction = 0;
   CallbackHolder* holder;
   // The continuation itself and every hook running for it.
   std::atomic<uint32_t> references{1};

   // Relaxed order is enough because the caller already relies on a live reference. The release
   // needs acquire-release order so that the thread that deletes the state sees what the others
   // wrote to it.
   void retain() { references.fetch_add(1, std::memory_order_relaxed); }
   void release() {
      if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
   }
};

namespace {

void logSource(logging::Log& log, const char* name) {
   log.writer().objectEntry("source");
   log.writer().stringValue(name);
}

void logNamed(const char* key, const Continuation::State& state);

}

Continuation::Continuation(std::unique_ptr<ProtectedFunction> work, std::unique_ptr<ProtectedFunction> error,
   const char* name, const logging::LogContext& context, CallbackHolder* holder)
   : state(new State(std::move(work), std::move(error), name, context, holder)) {
   if (logContinuations.get()) logNamed("connection-continuation-create", *state);
}

Continuation& Continuation::operator=(Continuation&& other) noexcept {
   if (this != &other) {
      if (state) state->release();
      state = std::exchange(other.state, nullptr);
   }
   return *this;
}

Continuation::~Continuation() {
   if (state) state->release();
}

void Continuation::operator()(std::error_code error, std::size_t) {
   invoke(error);
}

void Continuation::operator()() {
   invoke(std::error_code(0, std::system_category()));
}

// Needs a continuation that has not been moved from, as do the getters below; only invoke checks
// for that.
void Continuation::setCommunicator(Communicator* communicator, int direction) {
   state->communicator = communicator;
   state->direction = direction;
}

const char* Continuation::getName() const {
   return state->name;
}

const logging::LogContext& Continuation::getLogContext() const {
   return state->context;
}

void Continuation::invoke(std::error_code error) {
   // A moved-from continuation has no state.
   if (!state) throw std::bad_function_call();
   if (ContinuationGuard* guard = state->guardCell.load(std::memory_order_acquire)) {
      execute(error, *guard);
      return;
   }
   // Outside a hook (a scheduler job): the work function's guard, also for the error function.
   std::unique_ptr<ContinuationGuard> guard = state->work->createGuard();
   execute(error, *guard);
}

void Continuation::execute(std::error_code error, ContinuationGuard& guard) {
   // Done before either function runs, on failure too, so both find the transfer already finished.
   if (state->communicator) state->communicator->completeTransfer(state->direction == 1);
   if (error) {
      const char* key;
      logging::Level level = logging::Level::info;
      // A requested close is tested first, so an end of stream that follows it is logged as
      // expected rather than as ended. Only the remaining errors are logged at error level.
      if (state->communicator && state->communicator->isCloseRequested())
         key = "connection-communication-expected-error";
      else if (error == static_cast<std::error_code>(boost::system::error_code(boost::asio::error::eof)))
         key = "connection-communication-ended";
      else {
         key = "connection-communication-failure";
         level = logging::Level::error;
      }
      {
         // The inner scope ends the log record before the error function runs.
         logging::Log log(level, key, std::nullopt, &state->context);
         if (log.active) {
            log << std::system_error(error);
            logSource(log, state->name);
         }
      }
      state->error->run(guard);
      return;
   }
   if (logContinuations.get()) logNamed("connection-continuation-execute-begin", *state);
   state->work->run(guard);
   if (logContinuations.get()) logNamed("connection-continuation-execute-end", *state);
}

namespace {

// The steps queued on this thread to run after its current one, in the order they were queued;
// those before next have run.
struct ThreadChain {
   struct Step {
      Continuation continuation;
      std::error_code error;
      boost::asio::any_io_executor loop;
   };
   bool open = false;
   // Counts the steps taken since the chain was opened. Clearing the queue leaves it alone, so
   // handing steps to the loop does not earn the thread another full allowance.
   unsigned taken = 0;
   size_t next = 0;
   std::vector<Step> queued;

   void clear() {
      queued.clear();
      next = 0;
   }
};

thread_local ThreadChain threadChain;

}

bool Continuation::canRunAfterCurrentStep() noexcept {
   // With 63 steps taken one more is allowed; at 64 the caller has to go through the loop.
   return threadChain.open && threadChain.taken < chainLimit;
}

void Continuation::runAfterCurrentStep(Continuation&& continuation, boost::asio::any_io_executor loop, std::error_code error) {
   ++threadChain.taken;
   threadChain.queued.push_back({std::move(continuation), error, std::move(loop)});
}

void Continuation::handQueuedStepsToLoop() {
   // Starts at next because earlier entries have already been moved out, including the step that
   // may be making this call.
   for (size_t i = threadChain.next; i < threadChain.queued.size(); ++i) {
      ThreadChain::Step& step = threadChain.queued[i];
      boost::asio::post(step.loop, boost::asio::append(std::move(step.continuation), step.error, std::size_t{0}));
   }
   threadChain.clear();
}

// A chain opened inside another one stays passive and leaves its queued steps to the outer one.
Continuation::Chain::Chain() : outermost(!threadChain.open) {
   if (!outermost) return;
   threadChain.open = true;
   threadChain.taken = 0;
}

Continuation::Chain::~Chain() {
   if (!outermost) return;
   threadChain.open = false;
   threadChain.clear();
}

// Must be called after the hook of the current step is destroyed, since the next step takes a
// guard of its own.
void Continuation::Chain::runQueued() {
   if (!outermost) return;
   // A step may queue the next one; each runs only after the one before has released its guard.
   while (threadChain.next < threadChain.queued.size()) {
      // The step is moved out and next advanced before it runs, because running it may grow or
      // clear the vector. If the first step queues another, the size becomes 2 with next at 1, and
      // the loop goes on.
      ThreadChain::Step step = std::move(threadChain.queued[threadChain.next++]);
      Invocation invocation(*step.continuation.state);
      step.continuation.invoke(step.error);
   }
   threadChain.clear();
}

namespace {
void logNamed(const char* key, const Continuation::State& state) {
   logging::Log log(logging::Level::info, key, std::nullopt, &state.context);
   if (log.active) logSource(log, state.name);
}
}

Continuation::Invocation::Invocation(State& state) : state(state), start(Timestamp::now().nanoseconds()) {
   // The hook's own reference keeps the state alive even if the step destroys the continuation.
   state.retain();
   if (state.holder && *state.holder) {
      // The callback is remembered so that start and finish reach the same object. It is told of
      // the start before the guard is taken.
      callback = state.holder->get();
      callback->continuationStarted();
   }
   try {
      guard = state.work->createGuard();
   } catch (...) {
      // A constructor that throws gets no destructor call, so the accounting and the reference are
      // undone here.
      if (callback) callback->continuationFinished();
      state.release();
      throw;
   }
   lockAcquired = Timestamp::now().nanoseconds();
   state.guardCell.store(guard.get(), std::memory_order_release);
}

Continuation::Invocation::~Invocation() {
   // Measured in seconds, while the threshold is in milliseconds: 2.5 s compares as 2500 against
   // 2000 and is logged, with the part spent waiting for the guard as a separate entry.
   double elapsed = static_cast<double>(Timestamp::now().nanoseconds() - start) / 1e9;
   if (elapsed * 1000 >= static_cast<double>(logSlowContinuationThreshold.get().count())) {
      try {
         logging::Log log(logging::Level::warning, "asio-continuation-slow", std::nullopt, &state.context);
         if (log.active) {
            logSource(log, state.name);
            log.writer().objectEntry("elapsed");
            log.writer().doubleValue(elapsed);
            log.writer().objectEntry("lock-acquisition-time");
            log.writer().doubleValue(static_cast<double>(lockAcquired - start) / 1e9);
         }
      } catch (...) {
         // A report that cannot be written must not turn a finished step into a failure.
      }
   }
   // Only this hook's own guard is cleared: a later step on another thread may own the cell by now.
   ContinuationGuard* mine = guard.get();
   state.guardCell.compare_exchange_strong(mine, nullptr, std::memory_order_acq_rel);
   // Only after the cell is cleared, or invoke could pick up a guard that no longer exists.
   guard.reset();
   if (callback) callback->continuationFinished();
   // Must come last, as it may delete the state.
   state.release();
}

}
