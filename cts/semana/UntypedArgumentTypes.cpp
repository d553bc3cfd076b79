#include "cts/semana/UntypedArgumentTypes.hpp"

#include "cts/semana/ExpressionPredicates.hpp"

#include <cstddef>
#include <cstdint>

namespace norda {
namespace {

// An unknown value is text first, never the blank-padded character types, whose values lose their trailing
// spaces: a bound 'a ' stays 'a ' in length(), LIKE or ||. Then double precision, as PostgreSQL prefers it
// among the numbers, and integer, the type of counts and positions.
const std::vector<Type>& candidates() {
   static const std::vector<Type> all = [] {
      std::vector<Type> list{Type(TypeTag::Varchar, true), Type(TypeTag::Double, true), Type(TypeTag::Integer, true)};
      for (uint8_t tag = 2; tag < 70; tag += 2) {
         auto t = static_cast<TypeTag>(tag);
         if (t == TypeTag::Varchar || t == TypeTag::Double || t == TypeTag::Integer || t == TypeTag::Char || t == TypeTag::Char1 || isUntypedTag(t))
            continue;
         list.push_back(Type(t, true));
      }
      return list;
   }();
   return all;
}

// Enough for every assignment of up to two untyped arguments and the likelier ones of three; the arguments of a
// call with more are tried on their likeliest assignments only, so that a call no type fits fails soon.
constexpr unsigned maximumTries = 6000;

// Tries the assignments of the positions from index on whose ranks sum to exactly left.
bool tryRanks(std::vector<Type>& types, const std::vector<size_t>& positions, size_t index, size_t left, unsigned& tries,
   const std::function<bool(const std::vector<Type>&)>& fits) {
   const std::vector<Type>& choices = candidates();
   if (index + 1 == positions.size()) {
      if (left >= choices.size() || tries >= maximumTries) return false;
      ++tries;
      types[positions[index]] = choices[left];
      return fits(types);
   }
   for (size_t rank = 0; rank <= left && rank < choices.size(); ++rank) {
      types[positions[index]] = choices[rank];
      if (tryRanks(types, positions, index + 1, left - rank, tries, fits)) return true;
      if (tries >= maximumTries) return false;
   }
   return false;
}

}

bool deduceUntypedArgumentTypes(std::vector<Type>& types, const std::function<bool(const std::vector<Type>&)>& fits) {
   std::vector<size_t> positions;
   for (size_t i = 0; i < types.size(); ++i)
      if (isUntypedTag(types[i].getTag())) positions.push_back(i);
   if (positions.empty()) return fits(types);
   const std::vector<Type> given = types;
   unsigned tries = 0;
   for (size_t sum = 0; sum <= positions.size() * (candidates().size() - 1) && tries < maximumTries; ++sum)
      if (tryRanks(types, positions, 0, sum, tries, fits)) return true;
   types = given;
   return false;
}

}
