// The distinct-scan queries on DuckDB beside nordad's: builds table d (c integer) of the given rows from the same
// value expression over g in an in-memory database, then answers the queries of its input (duckdb-peer.mjs).
//   node distinct-scan-duckdb.mjs <rows> <runs> <value expression>   (first output line: the DuckDB version)
import { DuckDBInstance } from '@duckdb/node-api';
import { answerQueries } from './duckdb-peer.mjs';

const [rowsText, runsText, values] = process.argv.slice(2);
const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
await connection.run(`CREATE TABLE d AS SELECT ${values} AS c FROM generate_series(0, ${Number(rowsText) - 1}) AS x(g)`);
const version = (await (await connection.runAndReadAll('SELECT version()')).getRows())[0][0];
console.log(`DuckDB ${version}`);
await answerQueries(connection, Number(runsText));
