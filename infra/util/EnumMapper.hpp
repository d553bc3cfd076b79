// The ordered name table of an enumeration, shared by the JSON mapping and the setting interpreters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norda {

class EnumMapper {
   public:
   struct Entry {
      const char* name;
      int32_t value;
   };
   // Marks a name that is listed but stands for no value.
   static constexpr int32_t noValue = -1;

   constexpr EnumMapper(const Entry* begin, const Entry* end) : first(begin), last(end) {}
   template <std::size_t N>
   constexpr EnumMapper(const Entry (&entries)[N]) : first(entries), last(entries + N) {}

   // The value of the first entry with the name (case-sensitive), or noValue.
   int32_t valueOf(const char* name) const;
   // The first name listed for the value; a value missing from the table gives the empty text.
   const char* nameOf(int32_t value) const;

   const Entry* begin() const { return first; }
   const Entry* end() const { return last; }

   private:
   const Entry* first;
   const Entry* last;
};

}
