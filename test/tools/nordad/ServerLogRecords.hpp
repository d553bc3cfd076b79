// The records of a served nordad's log with one key, read from its output while a thread of the server writes them.
#pragma once

#include "test/infra/util/LogTestSupport.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace server::test {

// The records with the key written so far, parsed.
inline std::vector<std::unique_ptr<norda::JSONNode>> logRecordsOf(const ServedNordad& server, const std::string& key) {
   std::vector<std::unique_ptr<norda::JSONNode>> records;
   std::string log = server.output();
   std::string::size_type start = log.find("\nlog:\n");
   if (start == std::string::npos) return records;
   std::istringstream lines(log.substr(start + 6));
   const std::string quoted = "\"" + key + "\"";
   for (std::string line; std::getline(lines, line);) {
      if (line.find(quoted) == std::string::npos) continue;
      auto record = norda::test::parseLine(line);
      const norda::JSONNode* k = record->tryFindChild("k");
      if (k && k->type == norda::JSONNode::String && k->readString() == key) records.push_back(std::move(record));
   }
   return records;
}

// The records once at least count of them are there, or those there are after 60 seconds.
inline std::vector<std::unique_ptr<norda::JSONNode>> awaitLogRecords(const ServedNordad& server, const std::string& key, size_t count) {
   auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
   std::vector<std::unique_ptr<norda::JSONNode>> records = logRecordsOf(server, key);
   while (records.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      records = logRecordsOf(server, key);
   }
   return records;
}

}
