// The type object of the extract engine: built once from a property map, it answers every
// value-specific question (text forms, acceptance and conversion, hashing and ordering, moving values
// in and out of columns and heaps, the null value). The base implements them for byte strings.
#pragma once

#include "rts/rvx/data/ColumnRecords.hpp"
#include "rts/rvx/data/PropertyMap.hpp"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

class DataStream;

namespace norda::rvx {

class collation;
class typed_value;
class typefactory;

// The classes of datatype names the scan logic chooses its kernels by.
enum class datatype_class : int32_t { index = 0, boolean, integer, real, date, datetime, duration, other, spatial };

class usrtype {
   public:
   // The fields come from the map's "type", "datatype", "size", "fixed", "precision" and "scale".
   explicit usrtype(const PropertyMap& properties);
   // A byte-string type of the given code-unit width (1 UTF-8, 2 UTF-16, 4 UTF-32), for the text
   // layer's transcoding.
   explicit usrtype(int32_t width);
   // A text type whose values have code units of width bytes.
   usrtype(const PropertyMap& properties, int32_t width);
   usrtype(const usrtype&) = delete;
   usrtype& operator=(const usrtype&) = delete;
   virtual ~usrtype();

   // Reads text[begin, end) into out; true when reading failed.
   virtual bool parse(typed_value& out, uint32_t begin, uint32_t end, const char* text) const;
   virtual std::istream& read(std::istream& in, typed_value& out) const;
   virtual std::ostream& write(std::ostream& os, const typed_value& value) const;
   // True when value can be stored as a value of this type unchanged.
   virtual bool accepts(const typed_value& value) const;
   virtual typed_value& convert(typed_value& out, const typed_value& value) const;
   // out's 32-bit element r becomes hash of in's value at r, for every processed row.
   virtual void hash_column(uint32_t count, output_column out, input_column in, const uint32_t* selection) const;
   virtual uint32_t hash(const typed_value& value) const;
   // out's signed byte r becomes compare of a's and b's values at r.
   virtual void compare_column(uint32_t count, output_column out, input_column a, input_column b,
      const uint32_t* selection) const;
   // -1, 0 or 1; values without data sort first.
   virtual int32_t compare(const typed_value& a, const typed_value& b) const;
   virtual void store(output_column out, uint64_t row, const typed_value& value) const;
   virtual void fetch(input_column in, uint64_t row, typed_value& out) const;
   virtual typed_value& null_value(typed_value& out) const;
   // The value heap of a column of this type over stream (which may be none).
   std::unique_ptr<ValueHeap> new_heap(std::shared_ptr<DataStream> stream) const;

   // True when the stream's next token is the null marker: the end after blanks, or a word
   // beginning with n or N, of which four characters are consumed.
   static bool read_null(std::istream& in);
   static std::ostream& write_null(std::ostream& os);
   static datatype_class classify_datatype(const std::u16string& datatype);

   // The process-wide factory of type families, dispatching on "factory".
   static typefactory& type_factory();
   // The one type object of the process for the type that properties name, made on first request.
   static const usrtype* instance(const PropertyMap& properties);
   // The "usr" family of raw byte strings.
   static std::u16string name_usr(const PropertyMap& properties);
   static std::unique_ptr<usrtype> create_usr(const PropertyMap& properties);
   static void register_usr();

   const PropertyMap properties;
   const std::u16string type;
   const std::u16string datatype;
   const uint64_t size;
   const bool fixed;
   const int64_t precision;
   const int32_t scale;
   // The collation "collation" names (RVX_RangeError 40662 for an unknown one), or none.
   const class collation* const collation;
   // Code units of text values: 1, 2 or 4 (-1 and 0 count as 1).
   const int32_t width;
};

// The largest length a variable-width type of the given declared size stores: its size rounded up
// to the limit of the length prefix it needs.
uint64_t storageLimit(uint64_t size);

// Bob Jenkins' lookup2 over length bytes.
uint32_t lookup2_hash(const uint8_t* bytes, uint32_t length, uint32_t initial);

}
