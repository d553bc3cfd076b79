// The query texts a session compiled into cached plans, each with what its analysis and optimisation
// read: a text compiled again under the same inputs finds its plan without being analysed again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norda {

// What one compilation of a query text read and what it made of it.
struct AnalysedQuery {
   // The session's inputs, the compilation's options and consumer, as one text.
   std::string inputs;
   // Every database of the transaction, by catalog, with the snapshot the analysis read it at.
   std::vector<std::pair<const void*, uint64_t>> snapshots;
   // The plan cache's key of the plan and the catalogs that key lists.
   std::string planCacheKey;
   std::vector<uint64_t> catalogs;
   // The compiler's description of the statement's result, which the session does not read; no
   // compiled code, which would outlive the databases it was compiled for.
   std::shared_ptr<const void> resultDescription;
};

// At most a bounded number of texts; a full memo forgets an arbitrary one to take a new one.
class AnalysedQueries {
   public:
   // Null when the text is not known.
   const AnalysedQuery* find(std::string_view text) const;
   // Replaces what is known of the text; with a capacity of 0 nothing is kept.
   void remember(std::string_view text, AnalysedQuery query, uint64_t capacity);
   // A change of the session's own catalog may resolve any name differently.
   void clear() { queries.clear(); }

   private:
   std::unordered_map<std::string, AnalysedQuery> queries;
};

}
