// The operator of INSERT, COPY FROM and the statements that fill a new table: per input row the
// values of the target table's columns, with the inserted row's tuple id, table oid and flags.
#pragma once

#include "cts/algebra/operator/OperatorBases.hpp"
#include "cts/algebra/TableIdJSON.hpp"

#include <string>
#include <vector>

namespace norda {
class Relation;
class Transaction;
template <class T>
class Setting;
}

namespace norda::algebra {

class PlanReader;

// Whether CREATE TABLE AS, SELECT INTO and COPY write with bulk insertion.
extern Setting<bool> bulkTablePopulation; // bulk_table_population

class Insert final : public UnaryOperator {
   public:
   using Operator::enumerateExpressions;
   using Operator::enumerateInputs;

   // Above this many estimated input rows an eligible table is filled by bulk insertion.
   static constexpr double bulkInsertThreshold = 131072.0;

   // One output IU per value with the value's type, then tid, tableOid and tupleFlags.
   Insert(TableId relation, const std::string& relationName, std::unique_ptr<Operator>&& input, std::vector<std::unique_ptr<Expression>>&& values,
          bool bulkInsert);
   // The reading constructor: no input, table, outputs, values or system IUs until read.
   explicit Insert(PlanReader&);
   ~Insert() override;

   // A table bulk insertion can fill: a valid id, not partitioned, block storage.
   static bool isBulkInsertEligible(const Relation& table);
   // The same for the table of the id, looked up in the transaction; false without a table.
   static bool isBulkInsertEligible(Transaction& transaction, const TableId& relation);

   const TableId& getRelation() const { return relation; }
   const std::string& getRelationName() const { return relationName; }
   const std::vector<std::unique_ptr<IU>>& getOutputs() const { return outputs; }
   const std::vector<std::unique_ptr<Expression>>& getValues() const { return values; }
   bool getBulkInsert() const { return bulkInsert; }
   const IU* getTid() const { return tid.get(); }
   const IU* getTableOid() const { return tableOid.get(); }
   const IU* getTupleFlags() const { return tupleFlags.get(); }

   void enumerateExpressions(const ExpressionSlotCallback& callback) override;
   // tid, tableOid and tupleFlags when present, then every output.
   void getProduced(IUSet& out) const override;
   // The slots of tid, tableOid and tupleFlags, present or not, then of every output.
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override;
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override;
   // The values over the input's inlineable expressions, then the input; in the physical pass a
   // large input into an eligible table switches to bulk insertion.
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   // The input's; each output takes its value's distribution.
   double estimateOutputCardinality() const override;
   void estimateCostBounds(double& lower, double& upper) const override;
   const FDInfo& getFDs() override;
   bool isSingleton(bool flag) const override { return input->isSingleton(flag); }
   OperatorKind getKind() const override { return OperatorKind::Insert; }
   // "relationId", "schema", "output", "values", "input", then the optional "tid", "tableOid",
   // "tupleFlags" and "bulkInsert"; the name is not written. Outputs and values must pair up.
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   bool isLinear() const override { return false; }

   private:
   TableId relation;
   std::string relationName;
   std::vector<std::unique_ptr<IU>> outputs;
   std::vector<std::unique_ptr<Expression>> values;
   bool bulkInsert = false;
   std::unique_ptr<IU> tid;
   std::unique_ptr<IU> tableOid;
   std::unique_ptr<IU> tupleFlags;
};

}
