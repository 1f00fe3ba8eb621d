-- The report account of one entity database, run by a database administrator
-- when the entity is set up (docs/Operating.md, "The report account"): the
-- account @ACCOUNT@ (the [ReportConnection] User of db.ini, "_" and the entity
-- database's name) with the [ReportConnection] Password, which may read
-- the entity database and nothing else. @ENTITY_PATTERN@ is the entity
-- database's name with "\", "_" and "%" each preceded by "\" (and "`"
-- doubled): the server reads the database of a grant as a pattern in which
-- "_" and "%" match any character, so the bare name would also grant every
-- database whose name differs from it only there (`empresa_1` would read
-- `empresa11`). Running it again makes the account anew, with its password
-- and this grant alone: an earlier grant of the account goes with it.
DROP USER IF EXISTS '@ACCOUNT@'@'127.0.0.1';
CREATE USER '@ACCOUNT@'@'127.0.0.1' IDENTIFIED BY '@PASSWORD@';
GRANT SELECT ON `@ENTITY_PATTERN@`.* TO '@ACCOUNT@'@'127.0.0.1';
