// The sort and grouping cases on DuckDB beside nordad's: builds the table of sort-group.sh from the same SELECT in
// an in-memory database, then reads one query per line of its input and answers each with the median milliseconds
// of N runs (or "failed: why"), so that the caller can alternate query by query between both systems.
//   node duckdb-sort-group.mjs <rows> <runs>     (first output line: the DuckDB version and the load time)
import { DuckDBInstance } from '@duckdb/node-api';
import { createInterface } from 'node:readline';

const [rowsText, runsText] = process.argv.slice(2);
const runs = Number(runsText);
const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
const loadStart = performance.now();
await connection.run(`CREATE TABLE t AS SELECT g, (g * 2654435761) % 10000019 AS k, ((g * 2654435761) % 10000019) % 1000000 AS m,
  'v' || (((g * 2654435761) % 10000019) % 1000) AS s FROM generate_series(1, ${Number(rowsText)}) AS x(g)`);
const version = (await (await connection.runAndReadAll('SELECT version()')).getRows())[0][0];
console.log(`DuckDB ${version}, load ${((performance.now() - loadStart) / 1000).toFixed(2)} s`);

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
