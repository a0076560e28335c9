-- The entries around one, in its own log: the three before it and the three
-- after it. psql -v id=ID -f around-an-error.sql, where ID is the row's id.
WITH log AS (
  SELECT id, received, written, level, text, row_number() OVER (ORDER BY received, id) AS n
  FROM quillet_entries
  WHERE (host, tag) = (SELECT host, tag FROM quillet_entries WHERE id = :id)
)
SELECT id, written, level, text
FROM log
WHERE n BETWEEN (SELECT n FROM log WHERE id = :id) - 3 AND (SELECT n FROM log WHERE id = :id) + 3
ORDER BY n;
