// What the DuckDB peers of the benchmark scripts share: reads one query per line of the input and answers each with
// the median milliseconds of its runs on the connection (performance.now() around runAndReadAll), or "failed: why",
// so that the calling script can alternate query by query between nordad and DuckDB.
import { createInterface } from 'node:readline';

export async function answerQueries(connection, runs) {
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
}
