# Sourced by the DDL benchmarks: the milliseconds psql's \timing shows for each statement of a script, and their
# summary.

# Runs the script in one session with \timing and prints the milliseconds of each statement, one a line.
timings() {
  { echo '\timing on'; cat "$2"; } | psql -X -q -w -v ON_ERROR_STOP=1 "$1" | sed -n 's/^Time: \([0-9.]*\) ms.*/\1/p'
}
# Mean, median and maximum of the numbers read, in milliseconds.
summary() {
  sort -n | awk '{ v[NR] = $1; s += $1 } END { printf "mean %.2f ms, median %.2f ms, max %.2f ms (%d statements)\n", s / NR, v[int((NR + 1) / 2)], v[NR], NR }'
}
