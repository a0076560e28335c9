-- The central table of Quillet's entries, run once as the server's owner:
-- psql -U postgres -f quillet-table.sql. The database takes a text's bytes
-- as they are (SQL_ASCII), UTF-8 or not; rsyslog fills the table as the role
-- rsyslog, which may only insert.
CREATE DATABASE logs ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
\connect logs

CREATE TABLE quillet_entries (
  id         bigserial   PRIMARY KEY,  -- the order the rows were stored in
  host       text        NOT NULL,     -- the machine that sent the line
  tag        text        NOT NULL,     -- which log of which program
  received   timestamptz NOT NULL,     -- when rsyslog there read the line
  entry_time time        NOT NULL,     -- the time the entry itself shows
  written    timestamp   NOT NULL,     -- its date and time on that machine
  level      text        NOT NULL CHECK (level IN ('normal', 'warning', 'error')),
  text       text        NOT NULL
);
CREATE INDEX ON quillet_entries (host, received);

-- An entry shows only its time of day. It was written shortly before it was
-- read, on the same machine's clock: on the day it was read, or on the day
-- before when its time is later than the time it was read (written at
-- 23:59:59, read after midnight).
CREATE FUNCTION quillet_written(received timestamp, entry time) RETURNS timestamp
  LANGUAGE sql IMMUTABLE
  RETURN received::date + entry
         - CASE WHEN entry > received::time THEN interval '1 day' ELSE interval '0' END;

CREATE ROLE rsyslog LOGIN PASSWORD 'change-me';
GRANT INSERT ON quillet_entries TO rsyslog;
GRANT USAGE ON SEQUENCE quillet_entries_id_seq TO rsyslog;
