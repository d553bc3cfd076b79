// The bounded memo of the query texts a session compiled into cached plans.
#include "rts/runtime/session/AnalysedQueries.hpp"

namespace norda {

const AnalysedQuery* AnalysedQueries::find(std::string_view text) const {
   auto found = queries.find(std::string(text));
   return found == queries.end() ? nullptr : &found->second;
}

void AnalysedQueries::remember(std::string_view text, AnalysedQuery query, uint64_t capacity) {
   if (capacity == 0) return;
   auto found = queries.find(std::string(text));
   if (found != queries.end()) {
      found->second = std::move(query);
      return;
   }
   if (queries.size() >= capacity) queries.erase(queries.begin());
   queries.emplace(std::string(text), std::move(query));
}

}
