-- Brings an entity database made by an earlier schema/entity.sql up to what
-- the server reads now. Every statement may run any number of times: a
-- column is added only where it is missing, a value is filled only where it
-- is empty. scripts/run applies it to the demo entity at every start; an
-- installation applies it to each entity database after an update, before
-- the server starts. A change to entity.sql that an existing database needs
-- comes here too.

-- certificates.Company: the cancellation finds a document's certificate by
-- its number and company. A row written before the column was filled takes
-- the company whose Certificate_Id names it.
UPDATE certificates c JOIN legal_entities l ON l.Certificate_Id = c.Id
  SET c.Company = l.Id
  WHERE c.Company IS NULL OR c.Company = '';

-- electronic_invoice.Delivery_Due: what is still due after a stored stamp.
ALTER TABLE electronic_invoice ADD COLUMN IF NOT EXISTS Delivery_Due SMALLINT NULL AFTER Last_Status_Info;
ALTER TABLE electronic_invoice ADD INDEX IF NOT EXISTS electronic_invoice_delivery_due (Delivery_Due);

-- The widths a CFDI 3.3 concept may fill: its Unidad (20), NoIdentificacion
-- (100) and Descripcion (1000). The description's index keeps to its first
-- 255 characters (the server's key-length limit).
ALTER TABLE purchases_sales_detail MODIFY Measure_Id VARCHAR(20) NULL;
ALTER TABLE items_code_alias MODIFY Alias_Number VARCHAR(100) NULL,
  MODIFY Alias_Description VARCHAR(1000) NULL,
  DROP KEY IF EXISTS items_code_alias_description,
  ADD KEY items_code_alias_description (Company, Alias_Description(255));

-- The utilities commands: auxiliaries added by "SYNCZLKGLAUX" are marked in
-- gl_auxiliaries.Flag_1, banks give their Description, and the destructive
-- commands leave a row in utilities_log.
ALTER TABLE gl_auxiliaries ADD COLUMN IF NOT EXISTS Flag_1 SMALLINT NULL;
ALTER TABLE banks ADD COLUMN IF NOT EXISTS Description VARCHAR(255) NULL;
CREATE TABLE IF NOT EXISTS utilities_log (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Process_Id VARCHAR(10) NULL,
  Company VARCHAR(10) NULL,
  Request_DateTime DATETIME NULL,
  Entity_Id VARCHAR(10) NULL,
  Server_Number VARCHAR(20) NULL,
  Keyword VARCHAR(255) NULL,
  Parameters TEXT NULL,
  Rows_Changed TEXT NULL,
  Answer TEXT NULL,
  Start_DateTime DATETIME NULL,
  End_DateTime DATETIME NULL,
  KEY utilities_log_process (Process_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
