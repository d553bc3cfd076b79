// The run-time state of the two cursor operators of generated code: the filling of a declared
// cursor with the tuples of its query, and the scan of the rows a FETCH passes.
#pragma once

#include "infra/util/Spinlock.hpp"

#include <cstdint>

namespace norda {

struct Cursor;
class ExecutionInputInfo;
class QueryResources;

// Generated code owns the object's bytes; init constructs it, destroy ends it. The cursor is the one
// the execution input names by its id and cookie tags; without them there is none, and generated code
// passes each row on to the operator above instead of storing it.
class [[gnu::visibility("default")]] CursorCreate {
   public:
   // 34000 when the named cursor is gone.
   static void init(CursorCreate& self, QueryResources* resources, ExecutionInputInfo* input);
   static void destroy(CursorCreate& self) noexcept;

   // Room for a tuple of size bytes in the cursor's own memory, which outlives the query, recorded
   // as the cursor's next row. The workers of a parallel pipeline call it at once: the rows of an
   // unordered input are stored as they come.
   void* storeInputTuple(uint32_t size);
   // Hands the last rows to the cursor and marks it materialised; nothing without a cursor.
   void finalize();

   // Read by generated code at this offset: null when the rows pass on.
   static constexpr uint64_t cursorOffset = 0;

   private:
   void startBlock(uint64_t size);

   Cursor* cursor;
   // The rows not handed to the cursor yet; owned.
   void* chunk;
   uint64_t chunkRows;
   uint8_t* position;
   uint8_t* blockEnd;
   uint64_t nextBlockSize;
   // Serialises storeInputTuple; constructed by init.
   Spinlock lock;
};

// The rows one FETCH delivers, in delivery order: count rows from first in steps of step.
class [[gnu::visibility("default")]] CursorScan {
   public:
   // Moves the cursor the execution input names by the fetch form of its direction and limit
   // tags. 34000 when the cursor is gone.
   static void init(CursorScan& self, QueryResources* resources, ExecutionInputInfo* input);
   // The tuple of the i-th delivered row, 0 <= i < count.
   const uint8_t* getTuple(int64_t i) const;

   // Read by generated code at these offsets.
   static constexpr uint64_t countOffset = 8;

   const Cursor* cursor;
   int64_t count;
   int64_t first;
   int64_t step;
};

static_assert(sizeof(CursorCreate) == 56);
static_assert(sizeof(CursorScan) == 32);

}
