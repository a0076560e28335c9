-- Errors in the last hour, by machine and log, the most first.
SELECT host, tag, count(*) AS errors
FROM quillet_entries
WHERE level = 'error' AND received > now() - interval '1 hour'
GROUP BY host, tag
ORDER BY errors DESC, host, tag;
