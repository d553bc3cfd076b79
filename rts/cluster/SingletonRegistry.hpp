// At most one live value per key, shared through counted handles; values are built and torn down outside the registry's mutex.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace norda {

// std::hash, except for byte strings, which get 64-bit FNV-1a.
template <typename Key>
struct SingletonKeyHash : std::hash<Key> {};

template <>
struct SingletonKeyHash<std::string> {
   size_t operator()(const std::string& key) const noexcept {
      uint64_t hash = 0xcbf29ce484222325ull;
      for (unsigned char c : key) hash = (hash ^ c) * 0x100000001b3ull;
      return hash;
   }
};

// The first holder of a key makes its value exist, the last one to let go destroys it. While
// one thread builds or destroys a key's value, others wanting that key wait; other keys go on.
template <typename Key, typename Value>
class SingletonRegistry {
   struct Slot {
      explicit Slot(const Key& key) : key(key) {}
      const Key key;
      std::optional<Value> value;
      std::condition_variable wakeUp;
      uint64_t handleCount = 0;
      // False while a thread builds or destroys the value outside the mutex.
      bool ready = true;
   };

   public:
   // One counted hold on a key's value; the empty handle holds nothing.
   class Handle {
      public:
      Handle() = default;
      // A new hold on the same key.
      Handle(const Handle& other) : Handle(other.registry ? other.registry->copy(*other.slot) : Handle()) {}
      Handle(Handle&& other) noexcept : registry(std::exchange(other.registry, nullptr)), slot(std::exchange(other.slot, nullptr)) {}
      Handle& operator=(Handle other) noexcept {
         swap(other);
         return *this;
      }
      ~Handle() { release(); }

      // Gives the hold back; the last one destroys the value. Does nothing for an empty handle.
      void release() {
         if (!registry) return;
         registry->release(*slot);
         registry = nullptr;
         slot = nullptr;
      }
      void swap(Handle& other) noexcept {
         std::swap(registry, other.registry);
         std::swap(slot, other.slot);
      }

      bool empty() const { return registry == nullptr; }
      const Key& key() const { return slot->key; }
      Value& operator*() const { return *slot->value; }
      Value* operator->() const { return &*slot->value; }
      // Two handles on the same key of the same registry.
      bool operator==(const Handle& other) const { return slot == other.slot; }

      private:
      friend class SingletonRegistry;
      Handle(SingletonRegistry* registry, Slot* slot) : registry(registry), slot(slot) {}

      SingletonRegistry* registry = nullptr;
      Slot* slot = nullptr;
   };

   SingletonRegistry() = default;
   SingletonRegistry(const SingletonRegistry&) = delete;
   SingletonRegistry& operator=(const SingletonRegistry&) = delete;

   // A hold on the key's value, building it from the arguments when it does not exist. A
   // failing construction wakes the other waiters (one of them builds anew) and leaves.
   template <typename... Args>
   Handle acquire(const Key& key, Args&&... args) {
      std::unique_lock lock(mutex);
      auto found = slots.find(key);
      if (found == slots.end()) found = slots.emplace(key, std::make_unique<Slot>(key)).first;
      Slot& slot = *found->second;
      ++slot.handleCount;
      Handle handle(this, &slot);
      slot.wakeUp.wait(lock, [&] { return slot.ready; });
      if (slot.value) return handle;
      slot.ready = false;
      lock.unlock();
      try {
         slot.value.emplace(std::forward<Args>(args)...);
      } catch (...) {
         lock.lock();
         slot.ready = true;
         slot.wakeUp.notify_all();
         lock.unlock();
         throw;
      }
      lock.lock();
      slot.ready = true;
      slot.wakeUp.notify_all();
      return handle;
   }

   // The number of holds on the key; 0 when it has no slot.
   uint64_t countHandles(const Key& key) const {
      std::lock_guard lock(mutex);
      auto found = slots.find(key);
      return found == slots.end() ? 0 : found->second->handleCount;
   }

   private:
   Handle copy(Slot& slot) {
      std::unique_lock lock(mutex);
      ++slot.handleCount;
      // The source hold keeps the value alive, so it is never being built or destroyed here.
      slot.wakeUp.wait(lock, [&] { return slot.ready; });
      return Handle(this, &slot);
   }

   void release(Slot& slot) {
      std::unique_lock lock(mutex);
      if (slot.handleCount == 1 && slot.value) {
         slot.ready = false;
         lock.unlock();
         slot.value.reset();
         lock.lock();
         slot.ready = true;
         slot.wakeUp.notify_all();
      }
      // Someone may have asked for the key while the value was destroyed; the slot then stays.
      if (--slot.handleCount == 0) slots.erase(slots.find(slot.key));
   }

   mutable std::mutex mutex;
   std::unordered_map<Key, std::unique_ptr<Slot>, SingletonKeyHash<Key>> slots;
};

}
