-- An entity (tenant) database: one per entity, listed in the global
-- `entities` table. Applied by scripts/run to the demo entity and by the test
-- fixture to each test's own entity database.

-- The work queue: one row per request, worked by the process its
-- Process_Type names (Status 10 queued, 70 done, 9 failed; named in
-- process/KVX.Status.Process.h).
CREATE TABLE process (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Process_Type VARCHAR(20) NULL,
  Company VARCHAR(10) NULL,
  Status SMALLINT NULL,
  Parameters_0 VARCHAR(255) NULL,
  Parameters_1 VARCHAR(255) NULL,
  Parameters_2 VARCHAR(255) NULL,
  Parameters_3 VARCHAR(255) NULL,
  Parameters_4 VARCHAR(255) NULL,
  Parameters_5 VARCHAR(255) NULL,
  Parameters_6 VARCHAR(255) NULL,
  Parameters_7 VARCHAR(255) NULL,
  Parameters_8 VARCHAR(255) NULL,
  Parameters_9 VARCHAR(255) NULL,
  Long_Parameters_0 LONGTEXT NULL,
  Last_Status_Info TEXT NULL,
  Request_DateTime DATETIME NULL,
  Delivery_DateTime DATETIME NULL,
  Delivery_File LONGBLOB NULL,
  Process_Time DOUBLE NULL,
  KEY process_queue (Process_Type, Status, Request_DateTime)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Stored files, linked by Link_Id to the row they belong to. File holds, as a
-- rule, a zip archive with one entry named File_Name.
CREATE TABLE attachments (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Link_Id VARCHAR(10) NULL,
  Link_Source VARCHAR(50) NULL,
  Company VARCHAR(10) NULL,
  File LONGBLOB NULL,
  File_Name VARCHAR(255) NULL,
  File_Size BIGINT NULL,
  File_DateTime DATETIME NULL,
  File_Type VARCHAR(10) NULL,
  File_Unzipped VARCHAR(1) NULL,
  File_Version VARCHAR(10) NULL,
  Description VARCHAR(255) NULL,
  KEY attachments_link (Link_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Companies (legal entities) of the entity and their parameter text (INI).
CREATE TABLE legal_entities (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Name VARCHAR(255) NULL,
  TaxId VARCHAR(13) NULL,
  Config_File LONGTEXT NULL,
  -- The company's seal certificate (certificates.Id) and stamping provider:
  -- key ("Default" or empty: the entity's key) and account.
  Certificate_Id VARCHAR(10) NULL,
  Sat_Pac_Cfdi VARCHAR(20) NULL,
  PAC_User VARCHAR(100) NULL,
  PAC_Password VARCHAR(255) NULL,
  -- The printed CFDI: the company's logo picture and the report (reports.Id)
  -- whose template prints each kind of document (payroll and payments fall
  -- back to Report_CFDI_Id when theirs is empty).
  Logo LONGBLOB NULL,
  Report_CFDI_Id VARCHAR(10) NULL,
  Report_Nomina_Id VARCHAR(10) NULL,
  Report_Pagos_Id VARCHAR(10) NULL,
  Report_Traslado_Id VARCHAR(10) NULL,
  Report_Ret_Id VARCHAR(10) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The entity database's parameter text (INI); the row's Id is the entity id.
CREATE TABLE database_config (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Config_File LONGTEXT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Security: groups, their members and the companies each group reaches.
CREATE TABLE security_groups (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Group_Name VARCHAR(100) NULL,
  Administrator TINYINT(1) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE security_user_groups (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  User_Id VARCHAR(10) NULL,
  Group_Id VARCHAR(10) NULL,
  KEY security_user_groups_user (User_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE security_group_legal_entities (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Group_Id VARCHAR(10) NULL,
  Legal_Entity VARCHAR(10) NULL,
  KEY security_group_legal_entities_group (Group_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Report definitions: the template (a zip archive holding the workbook) and
-- the datasets and filters of each definition.
CREATE TABLE reports (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Name VARCHAR(255) NULL,
  Type VARCHAR(20) NULL,
  Template LONGBLOB NULL,
  -- A template found by name (the printed CFDI's "Report_CFDI" + format):
  -- Form "frmLegalEntitiesEdit" and the name as Alias.
  Title VARCHAR(255) NULL,
  Form VARCHAR(100) NULL,
  Alias VARCHAR(100) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE reports_config (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Id_Report VARCHAR(10) NULL,
  Item VARCHAR(20) NULL,
  SQL_Text LONGTEXT NULL,
  Master_Fields VARCHAR(255) NULL,
  Detail_Fields VARCHAR(255) NULL,
  Master_Dataset INT NULL,
  Type VARCHAR(20) NULL,
  Company VARCHAR(10) NULL,
  KEY reports_config_report (Id_Report)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Electronic documents: one row per CFDI that the system emits (queued by a
-- source with its CFDI INI text in Source_Text, stamped by the emission
-- process) or takes in. Status: 10/11 queued, 70/71 stamped, 9 refused,
-- 15 cancellation asked, 65 pending, 73 not cancellable, 75 cancelled
-- (named in process/emission/KVX.Status.ElectronicInvoice.h).
-- (Company, Unique_Id) identifies a queued document; Retries counts
-- connection failures since the last refusal; Next_Retry is the earliest
-- time of the next attempt.
CREATE TABLE electronic_invoice (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Unique_Id VARCHAR(60) NULL,
  Type_Code VARCHAR(20) NULL,
  Source_Type VARCHAR(20) NULL,
  Source_Id VARCHAR(10) NULL,
  Source_Text LONGTEXT NULL,
  Status INT NULL,
  Last_Status TEXT NULL,
  Retries INT NULL,
  Next_Retry DATETIME NULL,
  XML LONGTEXT NULL,
  XML_Addenda LONGTEXT NULL,
  XML_Version VARCHAR(10) NULL,
  UUID VARCHAR(40) NULL,
  Serie VARCHAR(25) NULL,
  Number BIGINT NULL,
  Folio VARCHAR(40) NULL,
  DateTime DATETIME NULL,
  DateTime_Insert_Record DATETIME NULL,
  Currency_Id VARCHAR(10) NULL,
  Currency_Exchange DECIMAL(19,6) NULL,
  Total_Amount DECIMAL(19,4) NULL,
  SubTotal DECIMAL(19,4) NULL,
  Sender_TaxId VARCHAR(13) NULL,
  Sender_Name VARCHAR(255) NULL,
  Receptor_TaxId VARCHAR(13) NULL,
  Receptor_Name VARCHAR(255) NULL,
  Sat_Pac_Cfdi VARCHAR(20) NULL,
  Status_SAT VARCHAR(255) NULL,
  XML_Cancel LONGTEXT NULL,
  Cancel_DateTime DATETIME NULL,
  Status_WS_SAT VARCHAR(255) NULL,
  -- What the last emission run could not do after the stamping attempt (a
  -- failed delivery, alert or source update; steps not installed).
  Last_Status_Info TEXT NULL,
  KEY electronic_invoice_queue (Status, Type_Code),
  -- One row per queued document: two sources queuing one document at once
  -- find each other here.
  UNIQUE KEY electronic_invoice_unique (Company, Unique_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The companies' seal certificates: the certificate (DER in Base64), its
-- number and validity, and the private key in its XML form, Base64, stored
-- scrambled.
CREATE TABLE certificates (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Number VARCHAR(20) NULL,
  Public_Base64 LONGTEXT NULL,
  Private_XML_Base64 LONGTEXT NULL,
  ValidFrom DATETIME NULL,
  ValidTo DATETIME NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Source documents whose status follows their CFDI: sales and purchase
-- documents (11 stamped, 74 cancelled; process/KVX.Status.SourceDocuments.h),
-- payments and payroll paychecks (their CFDI's status number).
CREATE TABLE purchases_sales_master (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Status INT NULL,
  Last_Status TEXT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE sat_payments_master (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Status INT NULL,
  Last_Status TEXT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE payroll_paychecks_employee (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Status INT NULL,
  Last_Status TEXT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
