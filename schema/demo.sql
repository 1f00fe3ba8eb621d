-- The local demo set-up of scripts/run: the global parameter row, this
-- server's row and one entity served by server 1 whose database is the demo
-- entity database. @GLOBAL@ and @ENTITY@ are replaced by the database names.
INSERT INTO `@GLOBAL@`.config (Id, Config_File) VALUES (1, '');
INSERT INTO `@GLOBAL@`.process_server (Id, Last_Status, PowerOFF) VALUES ('Server1', '', 0);
INSERT INTO `@GLOBAL@`.entities (Id, Name, Database_Connection, ProcessServer_Number, ProcessServer_InActive, ProcessServer_LastStatus)
  VALUES ('demo000001', 'Demo', '@ENTITY@', 1, 0, 0);
INSERT INTO `@ENTITY@`.database_config (Id, Config_File) VALUES ('demo000001', '');
INSERT INTO `@ENTITY@`.legal_entities (Id, Name, TaxId, Config_File) VALUES ('democo0001', 'Empresa Demo', 'EKU9003173C9', '');
