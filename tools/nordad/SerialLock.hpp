// The lock of one client connection: a unique lock on the mutex of the connection's registry slot.
#pragma once

#include <mutex>

namespace server {

using SerialLock = std::unique_lock<std::mutex>;

}
