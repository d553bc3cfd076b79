# psycopg2 against the server: an interval in the session's default style arrives as a timedelta,
# and the start-up options in PostgreSQL's forms choose another style. Prints one line per
# observation for the test to compare.
import sys

import psycopg2

connection = psycopg2.connect(sys.argv[1])
cursor = connection.cursor()
cursor.execute("SELECT interval '1 day 2 hours', interval '-3 days 04:05:06.5'")
print("values", cursor.fetchone())
print("reported", connection.get_parameter_status("IntervalStyle"))
connection.close()
for options in ["-c IntervalStyle=sql_standard", "-cIntervalStyle=postgres_verbose", "--IntervalStyle=iso_8601 -c DateStyle=ISO,DMY"]:
    connection = psycopg2.connect(sys.argv[1], options=options)
    cursor = connection.cursor()
    cursor.execute("SELECT current_setting('IntervalStyle'), current_setting('DateStyle')")
    print("options", options, cursor.fetchone(), connection.get_parameter_status("IntervalStyle"))
    connection.close()
