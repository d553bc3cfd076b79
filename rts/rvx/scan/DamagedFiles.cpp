/*
 * Keeps one process-wide map from a path to the identity and error of the file found damaged
 * there. mark stores or replaces a record, while check throws its error as long as the identity
 * matches and erases the record otherwise. Both work under the registry's one mutex.
 */
#include "rts/rvx/scan/DamagedFiles.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace norda::rvx {

namespace {

// Paths are few; the bound keeps a server that meets many damaged files from growing without end.
constexpr size_t maximumRecords = 1024;

struct Record {
   FileIdentity identity;
   RuntimeException error;
   uint64_t age;
};

struct Registry {
   std::mutex mutex;
   std::unordered_map<std::string, Record> records;
   uint64_t marks = 0;
};

Registry& registry() {
   static Registry instance;
   return instance;
}

}

void DamagedFiles::mark(const std::string& path, const RuntimeException& error) {
   std::optional<FileIdentity> identity = FileIdentity::current(path);
   if (!identity) return;
   Registry& shared = registry();
   std::lock_guard lock(shared.mutex);
   // Marking a path that already has a record replaces it without evicting another; a new path at
   // 1024 records first pushes out the record with the smallest age.
   if (shared.records.size() >= maximumRecords && !shared.records.count(path)) {
      auto oldest = std::min_element(shared.records.begin(), shared.records.end(),
         [](const auto& a, const auto& b) { return a.second.age < b.second.age; });
      shared.records.erase(oldest);
   }
   shared.records.insert_or_assign(path, Record{*identity, error, ++shared.marks});
}

void DamagedFiles::check(const std::string& path, const std::optional<FileIdentity>& identity) {
   Registry& shared = registry();
   std::lock_guard lock(shared.mutex);
   auto found = shared.records.find(path);
   if (found == shared.records.end()) return;
   // An empty identity never matches, so it drops the record.
   if (identity && *identity == found->second.identity) throw found->second.error;
   shared.records.erase(found);
}

}
