-- The report account of one entity database, run by a database administrator
-- when the entity is set up (README.md, "The report account"): the account
-- @ACCOUNT@ (the [ReportConnection] User of db.ini, "_" and the entity
-- database's name) with the [ReportConnection] Password, which may read
-- @ENTITY@ and nothing else. Running it again gives the password anew.
CREATE USER IF NOT EXISTS '@ACCOUNT@'@'127.0.0.1' IDENTIFIED BY '@PASSWORD@';
ALTER USER '@ACCOUNT@'@'127.0.0.1' IDENTIFIED BY '@PASSWORD@';
GRANT SELECT ON `@ENTITY@`.* TO '@ACCOUNT@'@'127.0.0.1';
