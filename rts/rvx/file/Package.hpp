// The extract package container: the signature with which every package file begins.
#pragma once

#include <cstdint>

namespace norda {

class Package {
   public:
   // The first eight bytes of a package (20 02 01 62 A0 1E AB 07) read as a little-endian number.
   static constexpr uint64_t signature = 0x07AB1EA062010220ull;
};

}
