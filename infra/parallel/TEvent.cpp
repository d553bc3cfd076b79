// Manual-reset event on a condition variable, with callbacks run by Set.
#include "infra/parallel/TEvent.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace norda {

struct TEvent::Impl {
   // Guards the signalled flag; waits take only this one.
   std::mutex stateLock;
   std::condition_variable signalled;
   bool set = false;
   // Guards the callbacks; recursive so that a callback may change them while Set runs it.
   std::recursive_mutex callbackLock;
   std::unordered_map<uint64_t, std::function<void()>> callbacks;
};

TEvent::TEvent(bool initiallySet) : impl(std::make_unique<Impl>()) {
   if (initiallySet) Set();
}

TEvent::~TEvent() = default;

void TEvent::Set() {
   {
      std::lock_guard guard(impl->stateLock);
      impl->set = true;
   }
   impl->signalled.notify_all();
   std::lock_guard guard(impl->callbackLock);
   // A callback that removes another one invalidates iterators, so the keys are walked on a
   // snapshot and each callback is looked up afresh.
   std::vector<uint64_t> keys;
   keys.reserve(impl->callbacks.size());
   for (auto& entry : impl->callbacks) keys.push_back(entry.first);
   for (uint64_t key : keys) {
      auto found = impl->callbacks.find(key);
      if (found == impl->callbacks.end()) continue;
      // A copy, so that a callback replacing or removing itself does not destroy the running function.
      auto callback = found->second;
      callback();
   }
}

bool TEvent::IsSet() {
   std::lock_guard guard(impl->stateLock);
   return impl->set;
}

bool TEvent::WaitFor(int64_t milliseconds) {
   constexpr int64_t infinite = 0xFFFFFFFFll;
   if (milliseconds < 0) milliseconds = static_cast<uint32_t>(milliseconds);
   if (milliseconds >= infinite) return Wait();
   std::unique_lock lock(impl->stateLock);
   return impl->signalled.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return impl->set; });
}

bool TEvent::Wait() {
   std::unique_lock lock(impl->stateLock);
   impl->signalled.wait(lock, [this] { return impl->set; });
   return true;
}

void TEvent::Reset() {
   std::lock_guard guard(impl->stateLock);
   impl->set = false;
}

void TEvent::AddCallback(uint64_t key, std::function<void()> callback) {
   std::lock_guard guard(impl->callbackLock);
   impl->callbacks[key] = std::move(callback);
}

void TEvent::RemoveCallback(uint64_t key) {
   std::lock_guard guard(impl->callbackLock);
   impl->callbacks.erase(key);
}

}
