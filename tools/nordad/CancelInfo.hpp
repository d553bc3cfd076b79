// The target of a CancelRequest: the process id and secret its connection was given at start-up.
#pragma once

#include <cstdint>

namespace server {

struct CancelInfo {
   uint32_t processId = 0;
   uint32_t secret = 0;
};

}
