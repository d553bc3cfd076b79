// A column of the extract engine: its property map, its type with heap and null value, the storage
// it derives from its properties, and the data and dictionary streams it reads. Always held by
// shared pointers.
#pragma once

#include "rts/rvx/data/ColumnRecords.hpp"
#include "rts/rvx/data/DataStream.hpp"
#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/data/ValueHeap.hpp"

#include <memory>
#include <string>

namespace norda::rvx {

class Column {
   public:
   // The type's own properties join the map (present keys keep their values); a data stream
   // without a dictionary for a compressed column is refused (40065).
   Column(PropertyMap properties, std::shared_ptr<DataStream> data, std::shared_ptr<DataStream> dictionary);
   // Another column's description, dictionary and storage over data (which may be none).
   Column(const Column& other, std::shared_ptr<DataStream> data);
   Column& operator=(const Column&) = delete;

   // RVX_RangeError 40070 for a key the map lacks.
   const std::u16string& GetProperty(const std::u16string& key) const;
   bool HasProperty(const std::u16string& key) const;
   // The property as a number below 2^32 after leading blanks: 0 for a blank one; RVX_RangeError
   // 40070 for an absent or unreadable one.
   uint32_t GetSizeProperty(const std::u16string& key) const;
   void SetProperty(const std::u16string& key, const std::u16string& value);
   void EraseProperty(const std::u16string& key);
   const std::u16string& GetName() const { return GetProperty(u"name"); }
   const PropertyMap& GetProperties() const { return properties; }

   uint64_t RowCount() const;
   // Rows from the data stream's position.
   uint64_t AvailableRows() const;
   input_column GetInput(uint64_t row) const;
   // The record kernels write rows from row on through; the data stream must be one the column
   // writes (RVX_InvalidArgument 40257 otherwise).
   output_column GetOutput(uint64_t row);
   // n more rows holding value (stored through the type, into the heap for a compressed column);
   // the stream's position stays where it was.
   void Append(uint64_t n, const typed_value& value);
   // n more rows of the default value; when the dictionary cannot take that value (a read-only heap
   // without it), of the heap's first entry instead.
   void AppendDefault(uint64_t n);
   // True when value can be written to the column: no dictionary, a writable one, the null value or a
   // value the dictionary holds.
   bool CanStore(const typed_value& value) const;
   // The heap reference of value, ValueHeap::nullToken when the heap lacks it. A read-only,
   // non-resident dictionary of a "comparable" column gets an ordered index of its values first.
   uint64_t FindToken(const typed_value& value) const;
   // Both streams accept writes (only memory streams do, until forked).
   bool IsWritable() const;
   // The heap of an array-compressed column read as plain rows of its value size; RVX_DomainError
   // 40067 without compression, 40068 for another compression.
   std::shared_ptr<Column> GetDictionaryColumn() const;
   // Places the data stream's window on count rows from row; the rows resident from there.
   uint64_t Seek(uint64_t row, uint32_t count, bool release);
   // A column over forks of both streams, with windows of its own; freeze as the streams take it.
   std::shared_ptr<Column> Fork(bool freeze) const;
   // Writes n values of other from this column's position on, other's rows 0 to n - 1 or those that
   // positions names: copied as they are when the two share their values (one dictionary, or none),
   // translated into this column's heap otherwise. Rows the column lacks are appended first.
   void Overlay(uint32_t n, const Column& other, const uint32_t* positions);
   // Writes value to n rows from the position on.
   void Fill(uint32_t n, const typed_value& value);
   // Writes the default value to n rows from the position on, or the heap's first entry where
   // AppendDefault appends it.
   void OverlayDefault(uint32_t n);
   // Cuts the data stream to rows, or appends rows of the default value up to rows; the stream's
   // position stays where it was (or moves to the end when it lay past it).
   void Resize(uint64_t rows);
   // The type code the column's values are matched to primitives under: a token type for a
   // compressed column with tokenKey, "usr" and the width for another compressed one, else "type".
   std::u16string OperandType(const std::u16string& tokenKey) const;

   // Both return the stream attached before.
   std::shared_ptr<DataStream> SetData(std::shared_ptr<DataStream> stream);
   std::shared_ptr<DataStream> SetDictionary(std::shared_ptr<DataStream> stream);
   void TakeStreams(const Column& other);

   const usrtype* GetType() const { return type; }
   const ValueHeap* GetHeap() const { return heap.get(); }
   const std::shared_ptr<DataStream>& GetData() const { return data; }
   const std::shared_ptr<DataStream>& GetDictionary() const { return dictionary; }
   const typed_value& GetNullValue() const { return nullValue; }
   const typed_value& GetDefaultValue() const { return defaultValue; }
   datatype_class GetDatatypeClass() const { return datatypeClass; }
   uint32_t GetStorageWidth() const { return storageWidth; }
   uint8_t GetFlags() const { return flags; }
   const std::u16string& GetStorageMode() const { return storageMode; }

   private:
   // Width, default value, flags and storage mode from the map.
   void derive();
   // The default value when the column can store it, else the heap's first entry (in scratch).
   const typed_value& storableDefault(typed_value& scratch) const;

   PropertyMap properties;
   std::shared_ptr<DataStream> data;
   std::shared_ptr<DataStream> dictionary;
   const usrtype* type;
   std::unique_ptr<ValueHeap> heap;
   typed_value nullValue;
   datatype_class datatypeClass;
   uint32_t storageWidth = 0;
   typed_value defaultValue;
   uint8_t flags = 0;
   std::u16string storageMode;
};

}
