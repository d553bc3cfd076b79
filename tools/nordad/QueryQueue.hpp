// The queue of the simple-query records of the message a connection is working on.
#pragma once

#include "tools/nordad/QueryRecord.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace server {

// Records live in blocks of 32 slots and never move, so that a reference to the current
// record stays valid while later ones are appended. Used under the connection's serial lock.
class QueryQueue {
   public:
   static constexpr uint32_t blockSize = 32;

   QueryQueue() = default;
   QueryQueue(const QueryQueue&) = delete;
   QueryQueue& operator=(const QueryQueue&) = delete;

   // A new record for the text after the last one.
   Query& append(std::shared_ptr<const std::string> text);
   // The record at the current position; the queue must not be exhausted.
   Query& current() { return slot(position); }
   // The record appended last; the queue must not be empty.
   Query& back() { return slot(size() - 1); }
   // Records appended since the last reset.
   uint32_t size() const { return static_cast<uint32_t>(blocks.size() * blockSize + lastIndex + 1 - blockSize); }
   bool isExhausted() const { return position == size(); }
   bool allSent() const { return sentCount == size(); }
   uint32_t getPosition() const { return position; }
   uint32_t getSentCount() const { return sentCount; }
   // Destroys the current record and moves on; nothing when exhausted.
   void advance();
   // Moves the current position to the end, destroying the records passed.
   void skipToEnd();
   // Stamps every record as received now.
   void markReceived();
   // n more records' output has been handed to the network.
   void addSent(uint32_t n) { sentCount += n; }
   // Destroys every record and frees the blocks; the positions stay.
   void clear();
   // clear, and both positions back to 0.
   void reset();

   private:
   using Block = std::array<std::optional<Query>, blockSize>;

   Query& slot(uint32_t index) { return *(*blocks[index / blockSize])[index % blockSize]; }

   std::vector<std::unique_ptr<Block>> blocks;
   // The last used slot of the last block; blockSize - 1 when it is full or there is none.
   uint32_t lastIndex = blockSize - 1;
   uint32_t position = 0;
   uint32_t sentCount = 0;
};

}
