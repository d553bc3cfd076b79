// The one thread that runs the actions of passed statement deadlines, started with the first deadline.
#include "infra/parallel/StatementDeadline.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace norda {

// Pending deadlines sit in a map ordered by time, and one thread sleeps until the earliest is due,
// then runs its action. A StatementDeadline enters itself when constructed and withdraws when
// destroyed, waiting if its action is running. One mutex guards the map, the done flags and the
// running pointer. One condition variable wakes both the thread and waiting destructors, hence
// notify_all.
class DeadlineThread {
   public:
   static DeadlineThread& get() {
      static DeadlineThread instance;
      return instance;
   }

   void add(StatementDeadline& deadline) {
      std::lock_guard lock(mutex);
      pending.emplace(deadline.when, &deadline);
      if (!thread.joinable()) thread = std::thread([this] { run(); });
      changed.notify_all();
   }

   void remove(StatementDeadline& deadline) {
      std::unique_lock lock(mutex);
      // Several deadlines may share one time, so the pointer decides among the entries with that
      // key.
      for (auto entry = pending.lower_bound(deadline.when); entry != pending.end() && entry->first == deadline.when; ++entry)
         if (entry->second == &deadline) {
            pending.erase(entry);
            return;
         }
      // Not pending any more: its action has run or runs now.
      changed.wait(lock, [&] { return running != &deadline; });
   }

   bool fired(const StatementDeadline& deadline) {
      std::lock_guard lock(mutex);
      return deadline.done;
   }

   private:
   DeadlineThread() = default;
   ~DeadlineThread() {
      {
         // The lock must be released before the join, because run needs it to see stopping and
         // leave.
         std::lock_guard lock(mutex);
         stopping = true;
         changed.notify_all();
      }
      if (thread.joinable()) thread.join();
   }

   void run() {
      std::unique_lock lock(mutex);
      while (!stopping) {
         if (pending.empty()) {
            changed.wait(lock);
            continue;
         }
         auto first = pending.begin();
         if (StatementDeadline::Clock::now() < first->first) {
            changed.wait_until(lock, first->first);
            continue;
         }
         StatementDeadline* due = first->second;
         // Erased and marked under the lock before the action starts, so it cannot run twice and a
         // remove from now on waits until running is cleared.
         pending.erase(first);
         due->done = true;
         running = due;
         // Others can add or remove deadlines meanwhile, but the next due action has to wait for
         // this one.
         lock.unlock();
         due->action();
         lock.lock();
         running = nullptr;
         changed.notify_all();
      }
   }

   std::mutex mutex;
   std::condition_variable changed;
   std::multimap<StatementDeadline::Clock::time_point, StatementDeadline*> pending;
   StatementDeadline* running = nullptr;
   bool stopping = false;
   std::thread thread;
};

StatementDeadline::StatementDeadline(Clock::time_point when, std::function<void()> action)
   : when(when), action(std::move(action)) {
   // Comes last because the action may start on the other thread as soon as the entry is in the
   // map.
   DeadlineThread::get().add(*this);
}

StatementDeadline::~StatementDeadline() { DeadlineThread::get().remove(*this); }

bool StatementDeadline::fired() const { return DeadlineThread::get().fired(*this); }

}
