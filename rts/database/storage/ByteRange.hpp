// A range of bytes of a database file.
#pragma once

#include <cstdint>

namespace norda {

struct ByteRange {
   uint64_t offset = 0;
   uint64_t size = 0;

   uint64_t end() const noexcept { return offset + size; }
   bool operator==(const ByteRange&) const = default;
};

}
