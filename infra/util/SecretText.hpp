// Secret texts of settings (keys, passwords) in locked memory that no dump of the process holds.
#pragma once

#include <cstddef>
#include <string_view>

namespace norda {

// A text kept in pages that are locked in RAM and excluded from dumps, taken from a pool that
// lives as long as the process (settings do, and they are read before any other pool exists).
// Its storage is wiped whenever it is given back: on destruction, assignment and replacement.
// An allocation the pool cannot lock throws std::system_error "mlock()".
class SecretText {
   public:
   SecretText() noexcept = default;
   explicit SecretText(std::string_view text);
   SecretText(const SecretText& other);
   SecretText(SecretText&& other) noexcept;
   SecretText& operator=(const SecretText& other);
   SecretText& operator=(SecretText&& other) noexcept;
   ~SecretText();

   // The text itself; for the code that has to use it, never for messages.
   std::string_view view() const noexcept { return {bytes, length}; }
   bool empty() const noexcept { return length == 0; }
   bool operator==(const SecretText& other) const noexcept { return view() == other.view(); }

   private:
   void release() noexcept;

   char* bytes = nullptr;
   size_t length = 0;
};

}
