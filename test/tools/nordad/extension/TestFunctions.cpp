// A library of C functions for the tests of the C function language, built into the extensions
// directory beside the server program. Each function receives the query resources, the transaction
// and the argument block: the result and its null flag (for a nullable result), then per argument its
// value and, where the symbol marks it "n", its null flag, each member at its natural alignment. A string
// result is a norda::ScriptString the caller provides, filled through its exported operations; a
// table-generating function hands each row to the consumer it receives, a lambda of the query, and stops
// once the consumer answers false. The library is resolved against the server program's exported functions
// when it is loaded.
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/script/ScriptString.hpp"

#include <atomic>
#include <cstdint>
#include <initializer_list>

namespace {

// What a table parameter's field points to: the number of rows, the rows the storage holds, the first row.
// The rows follow each other, each of the columns' members at their natural alignment, padded to a multiple
// of 8 bytes.
struct TempTable {
   int64_t size;
   int64_t capacity;
   const uint8_t* tuples;
};

template <class Row>
const Row& rowAt(const TempTable* table, int64_t index) {
   constexpr size_t rowSize = (sizeof(Row) + 7) / 8 * 8;
   return *reinterpret_cast<const Row*>(table->tuples + index * rowSize);
}

// integer NOT NULL add(integer, integer) STRICT
struct AddStrict {
   int32_t result;
   int32_t a;
   int32_t b;
};

// integer add(integer, integer): NULL only when both arguments are NULL, a NULL argument counts as 0.
struct AddNullable {
   int32_t result;
   bool resultNull;
   int32_t a;
   bool aNull;
   int32_t b;
   bool bNull;
};

// double precision NOT NULL scale(double precision, integer): a NULL counts as 1.
struct Scale {
   double result;
   double x;
   bool xNull;
   int32_t factor;
   bool factorNull;
};

// bigint NOT NULL widen(smallint, bigint) STRICT: a * 1000000000000 + b.
struct Widen {
   int64_t result;
   int16_t a;
   int64_t b;
};

// boolean odd(bigint): NULL for NULL.
struct Odd {
   bool result;
   bool resultNull;
   int64_t value;
   bool valueNull;
};

// boolean NOT NULL flip(boolean) STRICT.
struct Flip {
   bool result;
   bool value;
};

// The same three with a nullable result, STRICT: a NULL argument makes the call NULL without calling.
struct AddStrictNullable {
   int32_t result;
   bool resultNull;
   int32_t a;
   int32_t b;
};

struct WidenNullable {
   int64_t result;
   bool resultNull;
   int16_t a;
   int64_t b;
};

struct FlipNullable {
   bool result;
   bool resultNull;
   bool value;
};

// Values of 16 bytes (interval, uuid) come in two words at an 8-byte boundary.
struct Wide {
   uint64_t words[2];
};

// text joined(text, text): NULL only when both are NULL, a NULL counts as ''.
struct Joined {
   norda::ScriptString* result;
   bool resultNull;
   norda::RuntimeString a;
   bool aNull;
   norda::RuntimeString b;
   bool bNull;
};

// bigint cents(numeric(12,2)) STRICT: the scaled digits, the value times 100.
struct Cents {
   int64_t result;
   bool resultNull;
   int64_t value;
};

// date nextday(date) STRICT: the day after.
struct NextDay {
   uint32_t result;
   bool resultNull;
   uint32_t date;
};

// timestamp later(timestamp, bigint): the timestamp moved by the microseconds, a NULL count as 0.
struct Later {
   uint64_t result;
   bool resultNull;
   uint64_t timestamp;
   bool timestampNull;
   int64_t microseconds;
   bool microsecondsNull;
};

// interval sameiv(interval) STRICT, timestamptz stamp(timestamptz) STRICT: the argument.
struct SameInterval {
   Wide result;
   bool resultNull;
   Wide value;
};

struct SameStamp {
   uint64_t result;
   bool resultNull;
   uint64_t value;
};

// uuid sameid(uuid): the argument, NULL for NULL.
struct SameId {
   Wide result;
   bool resultNull;
   Wide value;
   bool valueNull;
};

// time tick(time) STRICT: one second later, around the clock.
struct Tick {
   uint64_t result;
   bool resultNull;
   uint64_t time;
};

// bytea twice(bytea) STRICT: the bytes twice.
struct Twice {
   norda::ScriptString* result;
   bool resultNull;
   norda::RuntimeString value;
};

// TABLE(i integer, label text) pairs(integer): i = 1 to n, label 'odd row number' for odd i and NULL for even
// ones; no rows for NULL or n < 1.
struct Pairs {
   int32_t count;
   bool countNull;
};

struct PairsStrict {
   int32_t count;
};

struct PairsRow {
   int32_t i;
   bool iNull;
   norda::RuntimeString label;
   bool labelNull;
};

// The consumer is the holder of a generated function: its entry is called with the two state pointers the
// function received, the row and the holder's address last. False: the query wants no more rows.
bool consume(const void* consumer, void* queryState, void* threadState, const void* row) {
   const norda::TypedLambda<bool(void*, void*, const void*)> call(norda::Lambda(static_cast<norda::LambdaHolder*>(const_cast<void*>(consumer))));
   return call(queryState, threadState, row);
}

// The label lies in the library, which stays loaded while a function bound to it exists.
constexpr char oddLabel[] = "odd row number";

void producePairs(void* queryState, void* threadState, const void* consumer, int32_t count) {
   for (int32_t i = 1; i <= count; ++i) {
      PairsRow row{i, false, norda::RuntimeString::view(oddLabel, sizeof(oddLabel) - 1), i % 2 == 0};
      if (!consume(consumer, queryState, threadState, &row)) return;
   }
}

// TABLE(i bigint) counted(bigint): i = 1 to n, no rows for NULL; every row the consumer takes is counted, and
// the count of the latest call stays readable through handed().
struct Counted {
   int64_t count;
   bool countNull;
};

struct CountedRow {
   int64_t i;
   bool iNull;
};

std::atomic<int64_t> rowsHanded{0};

// bigint NOT NULL handed(): the rows the latest call of counted handed to its consumer.
struct Handed {
   int64_t result;
};

// TABLE(i integer) failing(n integer, at integer) STRICT: i = 1 to n, but division by zero (22012) raised
// instead of row at.
struct Failing {
   int32_t count;
   int32_t at;
};

struct FailingRow {
   int32_t i;
   bool iNull;
};

// TABLE(...) echoall(SETOF (...)) over one column of every type with a code, all nullable: each row as it
// came, in the rows' order; a row of the table argument and a result row have the same layout.
struct EchoAll {
   const TempTable* rows;
};

// A row of every type echoall() takes, in the form generated code holds the values.
struct EverythingRow {
   int32_t k;
   bool kNull;
   norda::RuntimeString s;
   bool sNull;
   int64_t m;
   bool mNull;
   int32_t d;
   bool dNull;
   int64_t ts;
   bool tsNull;
   uint64_t iv[2];
   bool ivNull;
   uint64_t id[2];
   bool idNull;
   int64_t tz;
   bool tzNull;
   int64_t tm;
   bool tmNull;
   norda::RuntimeString b;
   bool bNull;
   double x;
   bool xNull;
   int64_t g;
   bool gNull;
   bool f;
   bool fNull;
   int16_t sm;
   bool smNull;
};

// TABLE(side integer, v integer) both(SETOF integer, SETOF integer): the rows of the first argument with side
// 1, then those of the second with side 2, each in its order.
struct Both {
   const TempTable* first;
   const TempTable* second;
};

struct SideRow {
   int32_t side;
   bool sideNull;
   int32_t value;
   bool valueNull;
};

// TABLE(n bigint, total bigint) tsum(SETOF integer, factor integer): one row, the count of the rows and the sum
// of their values times the factor (NULL without a value).
struct TableSum {
   const TempTable* rows;
   int32_t factor;
   bool factorNull;
};

struct IntegerRow {
   int32_t value;
   bool valueNull;
};

struct SumRow {
   int64_t count;
   bool countNull;
   int64_t total;
   bool totalNull;
};

// TABLE(k integer, v text) echo(SETOF (k integer, v text)): each row with k doubled, in the rows' order; the
// strings stay in the rows, which outlive the call.
struct Echo {
   const TempTable* rows;
};

}

extern "C" {

[[gnu::visibility("default")]] void nordaext_add_i32i32i32(void*, void*, AddStrict* block) { block->result = block->a + block->b; }

[[gnu::visibility("default")]] void nordaext_add_i32ni32ni32n(void*, void*, AddNullable* block) {
   block->resultNull = block->aNull && block->bNull;
   block->result = (block->aNull ? 0 : block->a) + (block->bNull ? 0 : block->b);
}

[[gnu::visibility("default")]] void nordaext_scale_f64f64ni32n(void*, void*, Scale* block) {
   block->result = (block->xNull ? 1.0 : block->x) * (block->factorNull ? 1 : block->factor);
}

[[gnu::visibility("default")]] void nordaext_widen_i64i16i64(void*, void*, Widen* block) {
   block->result = block->a * int64_t{1000000000000} + block->b;
}

[[gnu::visibility("default")]] void nordaext_odd_bni64n(void*, void*, Odd* block) {
   block->resultNull = block->valueNull;
   block->result = !block->valueNull && block->value % 2 != 0;
}

[[gnu::visibility("default")]] void nordaext_flip_bb(void*, void*, Flip* block) { block->result = !block->value; }

// void touch(integer) STRICT: does nothing.
[[gnu::visibility("default")]] void nordaext_touch_vi32(void*, void*, void*) {}

[[gnu::visibility("default")]] void nordaext_sadd_i32ni32i32(void*, void*, AddStrictNullable* block) {
   block->resultNull = false;
   block->result = block->a + block->b;
}

[[gnu::visibility("default")]] void nordaext_swiden_i64ni16i64(void*, void*, WidenNullable* block) {
   block->resultNull = false;
   block->result = block->a * int64_t{1000000000000} + block->b;
}

[[gnu::visibility("default")]] void nordaext_sflip_bnb(void*, void*, FlipNullable* block) {
   block->resultNull = false;
   block->result = !block->value;
}

[[gnu::visibility("default")]] void nordaext_joined_snsnsn(norda::QueryResources* resources, void*, Joined* block) {
   block->resultNull = block->aNull && block->bNull;
   if (!block->aNull) block->result->append(*resources, block->a);
   if (!block->bNull) block->result->append(*resources, block->b);
}

[[gnu::visibility("default")]] void nordaext_cents_i64ndec(void*, void*, Cents* block) {
   block->resultNull = false;
   block->result = block->value;
}

[[gnu::visibility("default")]] void nordaext_nextday_datendate(void*, void*, NextDay* block) {
   block->resultNull = false;
   block->result = block->date + 1;
}

[[gnu::visibility("default")]] void nordaext_later_ldtnldtni64n(void*, void*, Later* block) {
   block->resultNull = block->timestampNull;
   block->result = block->timestamp + static_cast<uint64_t>(block->microsecondsNull ? 0 : block->microseconds);
}

[[gnu::visibility("default")]] void nordaext_sameiv_ivniv(void*, void*, SameInterval* block) {
   block->resultNull = false;
   block->result = block->value;
}

[[gnu::visibility("default")]] void nordaext_stamp_zdtnzdt(void*, void*, SameStamp* block) {
   block->resultNull = false;
   block->result = block->value;
}

[[gnu::visibility("default")]] void nordaext_sameid_uuidnuuidn(void*, void*, SameId* block) {
   block->resultNull = block->valueNull;
   block->result = block->value;
}

[[gnu::visibility("default")]] void nordaext_tick_hmsnhms(void*, void*, Tick* block) {
   constexpr uint64_t day = uint64_t{86400} * 1000000;
   block->resultNull = false;
   block->result = (block->time + 1000000) % day;
}

[[gnu::visibility("default")]] void nordaext_twice_xnx(norda::QueryResources* resources, void*, Twice* block) {
   block->resultNull = false;
   block->result->append(*resources, block->value);
   block->result->append(*resources, block->value);
}

[[gnu::visibility("default")]] void nordaext_pairs_ti32nsn_i32n(void*, void*, void* queryState, void* threadState, const void* consumer, Pairs* block) {
   if (!block->countNull) producePairs(queryState, threadState, consumer, block->count);
}

[[gnu::visibility("default")]] void nordaext_pairs_ti32nsn_i32(void*, void*, void* queryState, void* threadState, const void* consumer,
   PairsStrict* block) {
   producePairs(queryState, threadState, consumer, block->count);
}

[[gnu::visibility("default")]] void nordaext_tsum_ti64ni64n_ti32n_i32n(void*, void*, void* queryState, void* threadState, const void* consumer,
   TableSum* block) {
   SumRow row{block->rows->size, false, 0, true};
   for (int64_t i = 0; i < block->rows->size; ++i) {
      const IntegerRow* value = &rowAt<IntegerRow>(block->rows, i);
      if (value->valueNull) continue;
      row.total += value->value;
      row.totalNull = false;
   }
   row.total *= block->factorNull ? 1 : block->factor;
   consume(consumer, queryState, threadState, &row);
}

[[gnu::visibility("default")]] void nordaext_echo_ti32nsn_ti32nsn_(void*, void*, void* queryState, void* threadState, const void* consumer, Echo* block) {
   for (int64_t i = 0; i < block->rows->size; ++i) {
      PairsRow row = rowAt<PairsRow>(block->rows, i);
      if (!row.iNull) row.i *= 2;
      if (!consume(consumer, queryState, threadState, &row)) return;
   }
}

[[gnu::visibility("default")]] void nordaext_counted_ti64n_i64n(void*, void*, void* queryState, void* threadState, const void* consumer, Counted* block) {
   rowsHanded = 0;
   if (block->countNull) return;
   for (int64_t i = 1; i <= block->count; ++i) {
      const CountedRow row{i, false};
      ++rowsHanded;
      if (!consume(consumer, queryState, threadState, &row)) return;
   }
}

[[gnu::visibility("default")]] void nordaext_handed_i64(void*, void*, Handed* block) { block->result = rowsHanded; }

[[gnu::visibility("default")]] void nordaext_failing_ti32n_i32i32(void*, void*, void* queryState, void* threadState, const void* consumer,
   Failing* block) {
   for (int32_t i = 1; i <= block->count; ++i) {
      if (i == block->at) norda::RuntimeException::throwDiv0();
      const FailingRow row{i, false};
      if (!consume(consumer, queryState, threadState, &row)) return;
   }
}

[[gnu::visibility("default")]] void nordaext_echoall_ti32nsndecndatenldtnivnuuidnzdtnhmsnxnf64ni64nbni16n_ti32nsndecndatenldtnivnuuidnzdtnhmsnxnf64ni64nbni16n_(
   void*, void*, void* queryState, void* threadState, const void* consumer, EchoAll* block) {
   for (int64_t i = 0; i < block->rows->size; ++i)
      if (!consume(consumer, queryState, threadState, &rowAt<EverythingRow>(block->rows, i))) return;
}

[[gnu::visibility("default")]] void nordaext_both_ti32ni32n_ti32n_ti32n_(void*, void*, void* queryState, void* threadState, const void* consumer,
   Both* block) {
   int32_t side = 1;
   for (const TempTable* table : {block->first, block->second}) {
      for (int64_t i = 0; i < table->size; ++i) {
         const IntegerRow& value = rowAt<IntegerRow>(table, i);
         const SideRow row{side, false, value.value, value.valueNull};
         if (!consume(consumer, queryState, threadState, &row)) return;
      }
      ++side;
   }
}

}
