// Result objects: one heap object whose small pieces share memory blocks, freed all at once.
#include "postgres/libpq/Internal.hpp"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace norda::pq {

namespace {

// Builds, fills, copies, reads and frees query results. Column descriptors, names, cell values,
// messages and error fields are carved out of a chain of malloc blocks through pqResultSpace; the
// array of row pointers is a separate realloc buffer, so PQclear has two kinds of memory to free.
// Columns must be set before values, because PQsetvalue checks the column against columnCount and
// sizes each new row by it. Readers hand out pointers into the result, which stay valid only until
// PQclear.
constexpr int blockSize = 2048;
constexpr int blockHeader = 8;
constexpr int ownBlockThreshold = 1024;
const char* const intMaxRows = "PGresult cannot support more than INT_MAX tuples";

bool isErrorStatus(ExecStatus status) {
   return status == PGRES_BAD_RESPONSE || status == PGRES_NONFATAL_ERROR || status == PGRES_FATAL_ERROR ||
      status > PGRES_SINGLE_TUPLE;
}

// Callers must have ruled out a null result, since the notice hooks are read from it. With no
// columns every index fails, and the notice shows the range as 0..-1.
bool columnInRange(const PGresult* result, int column) {
   if (column < 0 || column >= result->columnCount) {
      pqRaiseInternalNotice(&result->noticeHooks, "The given column number %d is not in the range 0..%d.", column,
         result->columnCount - 1);
      return false;
   }
   return true;
}

// The row is tested first, so a position that is wrong in both ways raises one notice, about the
// row.
bool positionInRange(const PGresult* result, int row, int column) {
   if (row < 0 || row >= result->rowCount) {
      pqRaiseInternalNotice(&result->noticeHooks, "The given row number %d is not in the range 0..%d.", row,
         result->rowCount - 1);
      return false;
   }
   return columnInRange(result, column);
}

}

PGresult* PQmakeEmptyPGresult(PGconnection* conn, ExecStatus status) {
   auto* result = new (std::nothrow) PGresult;
   if (!result) return nullptr;
   result->status = status;
   if (conn) {
      result->noticeHooks = conn->noticeHooks;
      result->clientEncoding = conn->clientEncoding;
      // The connection's error text is copied only for error statuses. A failed copy leaves a null
      // message, which PQresultErrorMessage turns into an empty string.
      if (isErrorStatus(status) && conn->errorMessage.len > 0) {
         result->message = pqResultCopyText(result, conn->errorMessage.data);
      }
   }
   return result;
}

void PQclear(PGresult* result) {
   if (!result) return;
   void* block = result->blocks;
   while (block) {
      // The first bytes of each block hold the link to the next one, so the link must be read
      // before the block is freed.
      void* next = *static_cast<void**>(block);
      std::free(block);
      block = next;
   }
   std::free(result->rows);
   delete result;
}

// Takes the space from the head block if it fits, otherwise from a new block. Only the head block
// has its offset and free space tracked. Pieces cannot be freed singly; they live until PQclear.
void* pqResultSpace(PGresult* result, size_t bytes, bool aligned) {
   if (bytes == 0) return result->emptyValue;
   // This bound keeps the later casts to int and the addition of the header within range.
   if (bytes > static_cast<size_t>(INT_MAX) - blockHeader) return nullptr;
   if (aligned && result->blocks) {
      // Rounds the offset up to a multiple of 8: offset 13 gives padding 3 and becomes 16, while
      // offset 16 gives 0. Text stored unaligned is what makes this necessary.
      int padding = (8 - result->blockOffset % 8) % 8;
      if (padding > result->blockSpaceLeft) padding = result->blockSpaceLeft;
      result->blockOffset += padding;
      result->blockSpaceLeft -= padding;
   }
   if (result->blocks && static_cast<size_t>(result->blockSpaceLeft) >= bytes) {
      char* space = static_cast<char*>(result->blocks) + result->blockOffset;
      result->blockOffset += static_cast<int>(bytes);
      result->blockSpaceLeft -= static_cast<int>(bytes);
      return space;
   }
   // Large requests get a block of their exact size plus header. Anything reaching the code below
   // is under 1024 bytes and so fits the 2040 usable bytes of a normal block.
   if (bytes >= ownBlockThreshold) {
      char* block = static_cast<char*>(std::malloc(bytes + blockHeader));
      if (!block) return nullptr;
      if (result->blocks) {
         // Behind the current block, which keeps its free space.
         *reinterpret_cast<void**>(block) = *static_cast<void**>(result->blocks);
         *static_cast<void**>(result->blocks) = block;
      } else {
         *reinterpret_cast<void**>(block) = nullptr;
         result->blocks = block;
         // Marks this block as full, so the next request opens a new block instead of writing past
         // the end of this one.
         result->blockOffset = blockSize;
         result->blockSpaceLeft = 0;
      }
      return block + blockHeader;
   }
   char* block = static_cast<char*>(std::malloc(blockSize));
   if (!block) return nullptr;
   *reinterpret_cast<void**>(block) = result->blocks;
   // The new block becomes the head, and what was left free in the former head is no longer used.
   result->blocks = block;
   result->blockOffset = blockHeader + static_cast<int>(bytes);
   result->blockSpaceLeft = blockSize - blockHeader - static_cast<int>(bytes);
   return block + blockHeader;
}

char* pqResultCopyText(PGresult* result, const char* text) {
   size_t length = std::strlen(text);
   auto* copy = static_cast<char*>(pqResultSpace(result, length + 1, false));
   if (copy) std::memcpy(copy, text, length + 1);
   return copy;
}

void pqAddErrorField(PGresult* result, char code, const char* text) {
   size_t length = std::strlen(text);
   // The text is stored in the same piece as the field, directly behind its fixed part, with one
   // byte for the terminator. If there is no space the field is dropped without a report.
   auto* field = static_cast<PGresField*>(pqResultSpace(result, offsetof(PGresField, text) + length + 1, true));
   if (!field) return;
   field->code = code;
   std::memcpy(field->text, text, length + 1);
   field->next = result->fieldList;
   result->fieldList = field;
}

// Returns 1 on success and 0 on failure. Columns can be set once only; a count of zero or less, or
// null descriptors, counts as success and changes nothing.
int pqSetResultAttrs(PGresult* result, int count, const PGresColumn* descriptors) {
   if (!result || result->columnCount > 0) return 0;
   if (count <= 0 || !descriptors) return 1;
   auto* columns = static_cast<PGresColumn*>(pqResultSpace(result, sizeof(PGresColumn) * count, true));
   if (!columns) return 0;
   std::memcpy(columns, descriptors, sizeof(PGresColumn) * count);
   result->columns = columns;
   result->columnCount = count;
   result->allBinary = 1;
   for (int i = 0; i < count; ++i) {
      // After the memcpy the names still point into the caller's descriptors. Each is replaced by
      // a copy owned by the result, so the caller may release its own.
      columns[i].name = descriptors[i].name ? pqResultCopyText(result, descriptors[i].name) : result->emptyValue;
      if (!columns[i].name) return 0;
      // One column of format 0 is enough to clear allBinary for the result.
      if (columns[i].format == 0) result->allBinary = 0;
   }
   return 1;
}

// Makes room for one more row pointer. On failure the old array and capacity stay valid and
// errorMessage is set.
bool pqGrowRows(PGresult* result, const char** errorMessage) {
   if (result->rowCount < result->rowCapacity) return true;
   if (result->rowCapacity == INT_MAX) {
      *errorMessage = intMaxRows;
      return false;
   }
   // Capacity starts at 128 and doubles: 256, 512 and so on up to 0x40000000. Doubling that would
   // overflow an int, so the next step goes to INT_MAX.
   int capacity = result->rowCapacity == 0 ? 128
      : result->rowCapacity <= 0x3fffffff   ? result->rowCapacity * 2
                                            : INT_MAX;
   auto* rows = static_cast<PGresValue**>(std::realloc(result->rows, sizeof(PGresValue*) * size_t(capacity)));
   if (!rows) {
      *errorMessage = "out of memory";
      return false;
   }
   // Counts 8 bytes per added row pointer; the first growth to 128 rows adds 1024.
   result->dataSize += 8 * (capacity - result->rowCapacity);
   result->rows = rows;
   result->rowCapacity = capacity;
   return true;
}

// A row equal to rowCount appends a new row, a smaller one overwrites a cell, and a larger one is
// refused, so rows can only be added in order without gaps.
int PQsetvalue(PGresult* result, int row, int column, const char* bytes, int length) {
   if (!result) return 0;
   if (!columnInRange(result, column)) return 0;
   if (row < 0 || row > result->rowCount) {
      pqRaiseInternalNotice(&result->noticeHooks, "row number %d is out of range 0..%d", row, result->rowCount);
      return 0;
   }
   if (row == result->rowCount) {
      const char* error = nullptr;
      // The cells are allocated before the array grows, and rowCount rises only after both have
      // worked. If growing fails, the unused cells stay in the block until PQclear.
      auto* values =
         static_cast<PGresValue*>(pqResultSpace(result, sizeof(PGresValue) * result->columnCount, true));
      if (!values) error = "out of memory";
      else if (!pqGrowRows(result, &error)) values = nullptr;
      if (!values) {
         pqRaiseInternalNotice(&result->noticeHooks, "%s", error);
         return 0;
      }
      // All cells start as null, so a row whose columns are only partly set can still be read.
      for (int i = 0; i < result->columnCount; ++i) values[i] = {-1, result->emptyValue};
      result->rows[result->rowCount++] = values;
   }
   PGresValue& value = result->rows[row][column];
   // Length -1 marks null, while length 0 is an empty string. Both point at emptyValue, so only
   // the length tells them apart.
   if (!bytes || length == -1) {
      value = {-1, result->emptyValue};
   } else if (length < 1) {
      value = {0, result->emptyValue};
   } else {
      auto* copy = static_cast<char*>(pqResultSpace(result, size_t(length) + 1, true));
      if (!copy) {
         pqRaiseInternalNotice(&result->noticeHooks, "%s", "out of memory");
         return 0;
      }
      std::memcpy(copy, bytes, size_t(length));
      // The added zero lets text values be used as C strings; it is not counted in the length.
      copy[length] = 0;
      value = {length, copy};
   }
   return 1;
}

// Flag bits 1 and 2 both copy the columns, bit 2 also the rows, and bit 8 the notice hooks. The
// status becomes PGRES_TUPLES_OK whatever the source had, and error text and fields are not
// carried over.
PGresult* PQcopyResult(const PGresult* source, int flags) {
   if (!source) return nullptr;
   PGresult* copy = PQmakeEmptyPGresult(nullptr, PGRES_TUPLES_OK);
   if (!copy) return nullptr;
   copy->clientEncoding = source->clientEncoding;
   std::memcpy(copy->commandTag, source->commandTag, sizeof(copy->commandTag));
   if ((flags & 3) && source->columnCount > 0 &&
      !pqSetResultAttrs(copy, source->columnCount, source->columns)) {
      PQclear(copy);
      return nullptr;
   }
   if (flags & 2) {
      for (int row = 0; row < source->rowCount; ++row) {
         for (int column = 0; column < source->columnCount; ++column) {
            const PGresValue& value = source->rows[row][column];
            if (!PQsetvalue(copy, row, column, value.length < 0 ? nullptr : value.value, value.length)) {
               PQclear(copy);
               return nullptr;
            }
         }
      }
   }
   if (flags & 8) copy->noticeHooks = source->noticeHooks;
   return copy;
}

ExecStatus PQresultStatus(const PGresult* result) { return result ? result->status : PGRES_FATAL_ERROR; }

const char* PQresultErrorMessage(const PGresult* result) {
   return result && result->message ? result->message : "";
}

const char* PQresultErrorField(const PGresult* result, int fieldCode) {
   if (!result) return nullptr;
   // pqAddErrorField puts new fields at the front, so if a code was added twice the later text is
   // found.
   for (const PGresField* field = result->fieldList; field; field = field->next) {
      if (field->code == fieldCode) return field->text;
   }
   return nullptr;
}

int PQntuples(const PGresult* result) { return result ? result->rowCount : 0; }
int PQnfields(const PGresult* result) { return result ? result->columnCount : 0; }
int PQresultDataSize(const PGresult* result) { return result ? result->dataSize : 0; }

const char* PQfname(const PGresult* result, int column) {
   if (!result || !columnInRange(result, column)) return nullptr;
   return result->columns[column].name;
}

uint32_t PQftype(const PGresult* result, int column) {
   if (!result || !columnInRange(result, column)) return 0;
   return static_cast<uint32_t>(result->columns[column].typeId);
}

int PQfmod(const PGresult* result, int column) {
   if (!result || !columnInRange(result, column)) return 0;
   return result->columns[column].typeModifier;
}

const char* PQcmdStatus(PGresult* result) { return result ? result->commandTag : nullptr; }

const char* PQcmdTuples(PGresult* result) {
   if (!result) return "";
   const char* tag = result->commandTag;
   const char* count = nullptr;
   if (std::strncmp(tag, "INSERT ", 7) == 0) {
      // An INSERT tag has another number before the count: for "INSERT 0 5" the search starts at
      // "0 5" and the count is "5".
      const char* blank = std::strchr(tag + 7, ' ');
      if (blank) count = blank + 1;
   } else if (std::strncmp(tag, "SELECT ", 7) == 0 || std::strncmp(tag, "DELETE ", 7) == 0 ||
      std::strncmp(tag, "UPDATE ", 7) == 0) {
      count = tag + 7;
   } else if (std::strncmp(tag, "FETCH ", 6) == 0) {
      count = tag + 6;
   } else if (std::strncmp(tag, "MOVE ", 5) == 0 || std::strncmp(tag, "COPY ", 5) == 0) {
      count = tag + 5;
   } else {
      return "";
   }
   // The count must be one or more digits up to the end of the tag. Tags of other commands
   // returned an empty string above without a notice; a known command with a bad count raises one.
   bool valid = count && *count;
   for (const char* p = count; valid && *p; ++p) valid = *p >= '0' && *p <= '9';
   if (!valid) {
      pqRaiseInternalNotice(&result->noticeHooks, "could not interpret result from server: %s", tag);
      return "";
   }
   return count;
}

// A null cell gives the emptyValue pointer, not nullptr, so callers need PQgetisnull to tell null
// from empty text. nullptr means a missing result or a bad position.
char* PQgetvalue(const PGresult* result, int row, int column) {
   if (!result || !positionInRange(result, row, column)) return nullptr;
   return result->rows[row][column].value;
}

int PQgetlength(const PGresult* result, int row, int column) {
   if (!result || !positionInRange(result, row, column)) return 0;
   int length = result->rows[row][column].length;
   return length < 0 ? 0 : length;
}

int PQgetisnull(const PGresult* result, int row, int column) {
   // A missing result or a bad position is reported as null.
   if (!result || !positionInRange(result, row, column)) return 1;
   return result->rows[row][column].length == -1 ? 1 : 0;
}

void PQfreemem(void* pointer) { std::free(pointer); }

}
