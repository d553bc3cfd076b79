// The lineitem load on DuckDB beside nordad's: the table of the TPC-H schema, made anew in an in-memory database
// before each load, then COPY FROM the '|'-separated file; prints the median seconds of N loads.
//   node duckdb-copy.mjs <lineitem file> <schema.sql> <runs>
import { DuckDBInstance } from '@duckdb/node-api';
import { readFileSync } from 'node:fs';

const [file, schemaFile, runsText] = process.argv.slice(2);
const schema = readFileSync(schemaFile, 'utf8');
const table = schema.slice(schema.indexOf('CREATE TABLE lineitem'), schema.indexOf(');', schema.indexOf('CREATE TABLE lineitem')) + 2);
const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
const seconds = [];
for (let run = 0; run < Number(runsText); ++run) {
  await connection.run('DROP TABLE IF EXISTS lineitem');
  await connection.run(table);
  const start = performance.now();
  await connection.run(`COPY lineitem FROM '${file.replaceAll("'", "''")}' (DELIMITER '|', HEADER false)`);
  seconds.push((performance.now() - start) / 1000);
}
seconds.sort((a, b) => a - b);
const middle = Math.floor(seconds.length / 2);
console.log(seconds.length % 2 ? seconds[middle] : (seconds[middle - 1] + seconds[middle]) / 2);
