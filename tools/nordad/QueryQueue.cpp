// Appending, advancing and clearing the simple-query records of a connection.
#include "tools/nordad/QueryQueue.hpp"

#include "infra/osdep/Timestamp.hpp"
#include "rts/statement/Statement.hpp"

namespace server {

// Appends query records at the back and destroys them one by one at the front. A passed record
// leaves an empty slot and its block stays, so the indexes of later records hold until clear.
Query& QueryQueue::append(std::shared_ptr<const std::string> text) {
   // Also true without blocks, where size() gives 0 + 31 + 1 - 32 = 0.
   if (lastIndex == blockSize - 1) {
      blocks.push_back(std::make_unique<Block>());
      lastIndex = 0;
   } else {
      ++lastIndex;
   }
   return (*blocks.back())[lastIndex].emplace(std::move(text));
}

void QueryQueue::advance() {
   if (isExhausted()) return;
   auto& entry = (*blocks[position / blockSize])[position % blockSize];
   entry.reset();
   ++position;
}

void QueryQueue::skipToEnd() {
   while (!isExhausted()) advance();
}

void QueryQueue::markReceived() {
   norda::Timestamp now = norda::Timestamp::now();
   for (auto& block : blocks)
      for (auto& entry : *block)
         if (entry) entry->received = now;
}

void QueryQueue::clear() {
   blocks.clear();
   lastIndex = blockSize - 1;
}

void QueryQueue::reset() {
   clear();
   position = 0;
   sentCount = 0;
}

}
