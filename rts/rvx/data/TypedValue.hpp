// Values of the extract engine's vectorised executor: their types, their error type and the character count of string values.
#pragma once

#include "rts/rvx/data/UsrType.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace norda::rvx {

// A runtime error of the extract engine: a message and an integer code.
class RVX_RuntimeError : public std::runtime_error {
   public:
   RVX_RuntimeError(const std::string& message, int code) : std::runtime_error(message), code(code) {}
   int getCode() const noexcept { return code; }

   private:
   int code;
};

// A lookup of the extract engine that found no entry for a key or a value.
class RVX_RangeError : public RVX_RuntimeError {
   public:
   RVX_RangeError(int code, const std::string& message) : RVX_RuntimeError(message, code) {}
};

// A value that cannot be encoded when it is appended to an encoded stream.
class RVX_OverflowError : public RVX_RuntimeError {
   public:
   RVX_OverflowError(int code, const std::string& message) : RVX_RuntimeError(message, code) {}
};

// A general failure of a package or a file.
class RVX_Exception : public RVX_RuntimeError {
   public:
   RVX_Exception(int code, const std::string& message) : RVX_RuntimeError(message, code) {}
};

// A broken calling contract between parts of the extract engine: an operation or kernel asked for
// something its callers promise never to ask.
class RVX_LogicError : public std::logic_error {
   public:
   RVX_LogicError(int code, const std::string& message) : std::logic_error(message), code(code) {}
   int getCode() const noexcept { return code; }

   private:
   int code;
};

class RVX_DomainError : public RVX_LogicError {
   public:
   using RVX_LogicError::RVX_LogicError;
};

class RVX_OutOfRange : public RVX_LogicError {
   public:
   using RVX_LogicError::RVX_LogicError;
};

class usrtype;

// A value that either borrows its bytes or owns a copy of them; a null data pointer is the
// null value.
class typed_value {
   public:
   typed_value() = default;
   // The base form of a null value: no data.
   explicit typed_value(const usrtype* type) : type(type) {}
   typed_value(const usrtype* type, const void* data, uint64_t length, bool borrow);
   typed_value(typed_value&& other) noexcept;
   // Borrows when other borrows, copies the bytes when other owns them.
   typed_value(const typed_value& other);
   typed_value& operator=(const typed_value&) = delete;
   // Takes the other value's fields and owned bytes; self-assignment keeps everything.
   typed_value& operator=(typed_value&& other) noexcept;
   ~typed_value() = default;

   // Borrowing (or a null data pointer) releases owned bytes and points at data; otherwise
   // the bytes are copied into owned storage.
   typed_value& assign(const usrtype* type, const void* data, uint64_t length, bool borrow);
   // Takes other's type and bytes, borrowing exactly when other owns none; nothing for itself.
   typed_value& assign(const typed_value& other);
   bool borrows() const noexcept { return owned.empty() && data != emptyData(); }
   // True for a null data pointer or a value its type's compare finds equal to its null value.
   bool isNull() const noexcept;
   // Characters of the text in its type's width; -1 for the null value or an unknown width.
   int64_t charLength() const;

   const usrtype* type = nullptr;
   const uint8_t* data = nullptr;
   uint64_t length = 0;
   std::vector<uint8_t> owned;

   private:
   // Where an owned copy of no bytes points, so that it is not taken for the null value.
   static const uint8_t* emptyData() noexcept;
};

// Characters of UTF-8 text, counted leniently: a lead byte takes the continuation bytes its
// form announces (cut at the first byte that is none), every other byte is one character.
uint64_t utf8_char_count(const uint8_t* bytes, uint64_t length);
// Characters of UTF-16 text given as count units at any alignment: a surrogate pair is one,
// a lone surrogate one as well.
uint64_t utf16_char_count(const void* units, uint64_t count);
// The offset just past the n-th character, stepping as the counts do; at most the text's length.
uint64_t utf8_char_offset(const uint8_t* bytes, uint64_t length, uint64_t n);
uint64_t utf16_char_offset(const void* units, uint64_t count, uint64_t n);
// Fixed-width text: the smaller of count and n.
inline uint64_t fixed_char_offset(const void*, uint64_t count, uint64_t n) { return count < n ? count : n; }

}
