// The lock of one client connection: a unique lock on the mutex of the connection's registry slot.
#pragma once

#include <mutex>

namespace server {

using SerialLock = std::unique_lock<std::mutex>;

// Releases the serial lock for a scope and takes it again when the scope ends, also when it is
// left by an exception.
class Relock {
   public:
   explicit Relock(SerialLock& lock) : lock(lock) { lock.unlock(); }
   ~Relock() { lock.lock(); }
   Relock(const Relock&) = delete;
   Relock& operator=(const Relock&) = delete;

   private:
   SerialLock& lock;
};

}
