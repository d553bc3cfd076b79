// Manual-reset event with callbacks: the resource manager sleeps on it between checks and is stopped through it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace norda {

// A manual-reset event: once set it stays set for every waiter until reset.
class IEvent {
   public:
   virtual ~IEvent() = default;
   // Signals the event, then runs every registered callback on the calling thread.
   virtual void Set() = 0;
   virtual bool IsSet() = 0;
   // Waits until the event is set or the time is up; true when set. 4294967295 or more waits
   // without limit; a negative value counts as its low 32 bits.
   virtual bool WaitFor(int64_t milliseconds) = 0;
   virtual bool Wait() = 0;
   virtual void Reset() = 0;
   // Registers a callback under the key, replacing one already registered under it.
   virtual void AddCallback(uint64_t key, std::function<void()> callback) = 0;
   // Removes the callback under the key; an unknown key is no error.
   virtual void RemoveCallback(uint64_t key) = 0;
};

class TEvent : public IEvent {
   public:
   explicit TEvent(bool initiallySet = false);
   TEvent(const TEvent&) = delete;
   TEvent& operator=(const TEvent&) = delete;
   ~TEvent() override;

   void Set() override;
   bool IsSet() override;
   bool WaitFor(int64_t milliseconds) override;
   bool Wait() override;
   void Reset() override;
   // Callbacks may add or remove callbacks of the same event from within Set.
   void AddCallback(uint64_t key, std::function<void()> callback) override;
   void RemoveCallback(uint64_t key) override;

   private:
   struct Impl;
   std::unique_ptr<Impl> impl;
};

}
