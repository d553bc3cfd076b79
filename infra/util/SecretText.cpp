// Secret texts in a process-long pool of locked pages excluded from dumps.
#include "infra/util/SecretText.hpp"

#include "infra/osdep/Memory.hpp"
#include "infra/util/SecureMemoryPool.hpp"

#include <cstring>
#include <utility>

namespace norda {

namespace {

// Never destroyed: settings, and so their secrets, live until the very end of the process.
SecureMemoryPool& secretTextPool() {
   static SecureMemoryPool* pool = new SecureMemoryPool();
   return *pool;
}

}

SecretText::SecretText(std::string_view text) : length(text.size()) {
   if (length == 0) return;
   bytes = static_cast<char*>(secretTextPool().allocate(length));
   std::memcpy(bytes, text.data(), length);
}

SecretText::SecretText(const SecretText& other) : SecretText(other.view()) {}

SecretText::SecretText(SecretText&& other) noexcept
   : bytes(std::exchange(other.bytes, nullptr)), length(std::exchange(other.length, 0)) {}

SecretText& SecretText::operator=(const SecretText& other) {
   if (this != &other) *this = SecretText(other);
   return *this;
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
   if (this != &other) {
      release();
      bytes = std::exchange(other.bytes, nullptr);
      length = std::exchange(other.length, 0);
   }
   return *this;
}

SecretText::~SecretText() { release(); }

void SecretText::release() noexcept {
   if (!bytes) return;
   clearMemory(bytes, length);
   secretTextPool().deallocate(bytes, length);
   bytes = nullptr;
   length = 0;
}

}
