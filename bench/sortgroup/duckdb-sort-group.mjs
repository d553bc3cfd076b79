// The sort and grouping cases on DuckDB beside nordad's: builds the table of sort-group.sh from the same SELECT in
// an in-memory database, then answers the queries of its input with the median milliseconds of N runs
// (duckdb-peer.mjs), so that the caller can alternate query by query between both systems.
//   node duckdb-sort-group.mjs <rows> <runs>     (first output line: the DuckDB version and the load time)
import { DuckDBInstance } from '@duckdb/node-api';
import { answerQueries } from './duckdb-peer.mjs';

const [rowsText, runsText] = process.argv.slice(2);
const runs = Number(runsText);
const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
const loadStart = performance.now();
await connection.run(`CREATE TABLE t AS SELECT g, (g * 2654435761) % 10000019 AS k, ((g * 2654435761) % 10000019) % 1000000 AS m,
  'v' || (((g * 2654435761) % 10000019) % 1000) AS s FROM generate_series(1, ${Number(rowsText)}) AS x(g)`);
const version = (await (await connection.runAndReadAll('SELECT version()')).getRows())[0][0];
console.log(`DuckDB ${version}, load ${((performance.now() - loadStart) / 1000).toFixed(2)} s`);

await answerQueries(connection, runs);
