// A library of C functions for the tests of the C function language, built into the extensions
// directory beside the server program. Each function receives the query resources, the transaction
// and the argument block: the result and its null flag (for a nullable result), then per argument its
// value and, where the symbol marks it "n", its null flag, each member at its natural alignment.
#include <cstdint>

namespace {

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

}
