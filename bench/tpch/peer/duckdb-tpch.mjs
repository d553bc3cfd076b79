// The TPC-H run on DuckDB beside nordad's: the same schema, generated files and query files, each query's
// median of N runs, written in the figures format of tpch_run ("Qnn<TAB>ms" or "Qnn<TAB>not run<TAB>why").
//   node duckdb-tpch.mjs <data folder> <tpch folder> <runs> <figures file>
import { DuckDBInstance } from '@duckdb/node-api';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [dataFolder, tpchFolder, runsText, figuresFile] = process.argv.slice(2);
const runs = Number(runsText);
const tables = ['region', 'nation', 'part', 'supplier', 'partsupp', 'customer', 'orders', 'lineitem'];

// Statements without comments; the TPC-H files have no semicolon inside a literal.
function statements(text) {
  return text.split('\n').filter((line) => !line.trim().startsWith('--')).join('\n')
    .split(';').map((statement) => statement.trim()).filter((statement) => statement.length > 0);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
const figures = [];

const loadStart = performance.now();
for (const statement of statements(readFileSync(join(tpchFolder, 'schema.sql'), 'utf8'))) await connection.run(statement);
for (const table of tables) {
  const file = join(dataFolder, `${table}.tbl`).replaceAll("'", "''");
  await connection.run(`COPY ${table} FROM '${file}' (DELIMITER '|', HEADER false)`);
}
for (const statement of statements(readFileSync(join(tpchFolder, 'keys.sql'), 'utf8'))) await connection.run(statement);
const loadSeconds = (performance.now() - loadStart) / 1000;
console.log(`DuckDB ${(await (await connection.runAndReadAll('SELECT version()')).getRows())[0][0]}: load time ${loadSeconds.toFixed(2)} s`);
figures.push(`load\t${loadSeconds}`);

const medians = [];
for (let number = 1; number <= 22; ++number) {
  const name = `Q${String(number).padStart(2, '0')}`;
  const parts = statements(readFileSync(join(tpchFolder, 'queries', `q${String(number).padStart(2, '0')}.sql`), 'utf8'));
  const times = [];
  try {
    for (let run = 0; run < runs; ++run) {
      const start = performance.now();
      for (const part of parts) await connection.runAndReadAll(part);
      times.push(performance.now() - start);
    }
  } catch (error) {
    console.log(`${name} not run: ${error.message}`);
    figures.push(`${name}\tnot run\t${error.message.replaceAll('\n', ' ')}`);
    continue;
  }
  const middle = median(times);
  medians.push(middle);
  console.log(`${name} median ${middle.toFixed(3)} ms of ${runs} runs`);
  figures.push(`${name}\t${middle}`);
}
const geometricMean = Math.exp(medians.reduce((sum, value) => sum + Math.log(value), 0) / medians.length);
console.log(`geometric mean ${geometricMean.toFixed(3)} ms over ${medians.length} of 22 queries`);
writeFileSync(figuresFile, figures.join('\n') + '\n');
