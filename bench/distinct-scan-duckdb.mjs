// The distinct-scan queries on DuckDB beside nordad's: builds table d (c integer) of the given rows from the same
// value expression over g in an in-memory database, then reads one query per line of its input and answers each with
// the median milliseconds of N runs (or "failed: why").
//   node distinct-scan-duckdb.mjs <rows> <runs> <value expression>   (first output line: the DuckDB version)
import { DuckDBInstance } from '@duckdb/node-api';
import { createInterface } from 'node:readline';

const [rowsText, runsText, values] = process.argv.slice(2);
const runs = Number(runsText);
const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
await connection.run(`CREATE TABLE d AS SELECT ${values} AS c FROM generate_series(0, ${Number(rowsText) - 1}) AS x(g)`);
const version = (await (await connection.runAndReadAll('SELECT version()')).getRows())[0][0];
console.log(`DuckDB ${version}`);

for await (const query of createInterface({ input: process.stdin })) {
  try {
    const times = [];
    for (let run = 0; run < runs; ++run) {
      const start = performance.now();
      await connection.runAndReadAll(query);
      times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    const middle = Math.floor(times.length / 2);
    console.log((times.length % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2).toFixed(2));
  } catch (error) {
    console.log(`failed: ${error.message.replaceAll('\n', ' ')}`);
  }
}
