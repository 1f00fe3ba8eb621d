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

-- The retention records (sat_cfdi_retenciones_pagos_*), as entity.sql first had
-- them (the columns added since are at the end of this file).
-- Retention records (Retenciones 1.0 documents with their dividends,
-- interest and retirement-plan complements) the front end prepares: the
-- retention drafts process (process/retentions/) writes their Retenciones
-- INI text, queues it as an "ECfdiRet" electronic_invoice row and moves the
-- record on (process/retentions/KVX.Status.Retentions.h). The complement
-- columns are named after their section and attribute in the INI text.
CREATE TABLE IF NOT EXISTS sat_cfdi_retenciones_pagos_master (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Type_Code VARCHAR(10) NULL,
  Status INT NULL,
  Last_Status TEXT NULL,
  Number BIGINT NULL,
  DateTime DATETIME NULL,
  CveRetenc VARCHAR(10) NULL,
  DescRetenc VARCHAR(100) NULL,
  -- 1: the receiver is foreign (NumRegIdTrib is its tax registration).
  Extranjero SMALLINT NULL,
  Receptor_Contact_Legal_Entity_Id VARCHAR(50) NULL,
  NumRegIdTrib VARCHAR(40) NULL,
  MesIni INT NULL,
  MesFin INT NULL,
  Ejerc INT NULL,
  montoTotOperacion DECIMAL(19,4) NULL,
  montoTotGrav DECIMAL(19,4) NULL,
  montoTotExent DECIMAL(19,4) NULL,
  montoTotRet DECIMAL(19,4) NULL,
  dividendosActivo SMALLINT NULL,
  dividendosDividOUtil_CveTipDivOUtil VARCHAR(10) NULL,
  dividendosDividOUtil_MontISRAcredRetMexico DECIMAL(19,4) NULL,
  dividendosDividOUtil_MontISRAcredRetExtranjero DECIMAL(19,4) NULL,
  dividendosDividOUtil_MontRetExtDivExt DECIMAL(19,4) NULL,
  dividendosDividOUtil_TipoSocDistrDiv VARCHAR(50) NULL,
  dividendosDividOUtil_MontISRAcredNal DECIMAL(19,4) NULL,
  dividendosDividOUtil_MontDivAcumNal DECIMAL(19,4) NULL,
  dividendosDividOUtil_MontDivAcumExt DECIMAL(19,4) NULL,
  -- A proportion: six decimals.
  dividendosRemanente_ProporcionRem DECIMAL(19,6) NULL,
  interesesActivo SMALLINT NULL,
  interesesSistFinanciero VARCHAR(5) NULL,
  interesesRetiroAORESRetInt VARCHAR(5) NULL,
  interesesOperFinancDerivad VARCHAR(5) NULL,
  interesesMontIntNominal DECIMAL(19,4) NULL,
  interesesMontIntReal DECIMAL(19,4) NULL,
  interesesPerdida DECIMAL(19,4) NULL,
  RetirosActivos SMALLINT NULL,
  KEY sat_cfdi_retenciones_pagos_queue (Type_Code, Status, Number)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The taxes a retention record withholds, in Id order.
CREATE TABLE IF NOT EXISTS sat_cfdi_retenciones_pagos_detail (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Sat_Cfdi_Retenciones_Pagos_Id VARCHAR(10) NULL,
  BaseRet DECIMAL(19,4) NULL,
  Impuesto VARCHAR(10) NULL,
  montoRet DECIMAL(19,4) NULL,
  TipoPagoRet VARCHAR(50) NULL,
  KEY sat_cfdi_retenciones_pagos_detail_record (Sat_Cfdi_Retenciones_Pagos_Id, Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- A retention record's retirement-plan data (only its first row, by Id, is
-- used) and that row's contributions or deposits, in Id order.
CREATE TABLE IF NOT EXISTS sat_cfdi_retenciones_pagos_retiros (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  sat_cfdi_retenciones_pagos_Id VARCHAR(10) NULL,
  SistemaFinanc VARCHAR(5) NULL,
  MontTotAportAnioInmAnterior DECIMAL(19,4) NULL,
  MontIntRealesDevengAniooInmAnt DECIMAL(19,4) NULL,
  HuboRetirosAnioInmAntPer VARCHAR(5) NULL,
  MontTotRetiradoAnioInmAntPer DECIMAL(19,4) NULL,
  MontTotExentRetiradoAnioInmAnt DECIMAL(19,4) NULL,
  MontTotExedenteAnioInmAnt DECIMAL(19,4) NULL,
  HuboRetirosAnioInmAnt VARCHAR(5) NULL,
  MontTotRetiradoAnioInmAnt DECIMAL(19,4) NULL,
  NumReferencia VARCHAR(100) NULL,
  KEY sat_cfdi_retenciones_pagos_retiros_record (sat_cfdi_retenciones_pagos_Id, Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS sat_cfdi_retenciones_pagos_retiros_detail (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  sat_cfdi_retenciones_pagos_retiros_Id VARCHAR(10) NULL,
  TipoAportacionODeposito VARCHAR(10) NULL,
  MontAportODep DECIMAL(19,4) NULL,
  RFCFiduciaria VARCHAR(13) NULL,
  KEY sat_cfdi_retenciones_pagos_retiros_detail_row (sat_cfdi_retenciones_pagos_retiros_Id, Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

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

-- The e-accounting columns of gl_accounts and the tables of the grouping
-- codes and uploaded trial balances, as entity.sql has them.
ALTER TABLE gl_accounts ADD COLUMN IF NOT EXISTS Level INT NULL,
  ADD COLUMN IF NOT EXISTS Grouper_Type INT NULL,
  ADD COLUMN IF NOT EXISTS grouper_Id VARCHAR(10) NULL,
  ADD COLUMN IF NOT EXISTS Parent_Account_Id VARCHAR(10) NULL,
  ADD COLUMN IF NOT EXISTS InActive_Record TINYINT(1) NULL DEFAULT 0;

CREATE TABLE IF NOT EXISTS gl_accounts_grouper_exception (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Account_Id VARCHAR(10) NULL,
  Grouper_Id VARCHAR(10) NULL,
  KEY gl_accounts_grouper_exception_account (Company, Account_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS sat_cuentas_codigos_agrupadores (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Grouper VARCHAR(50) NULL,
  Codigo_agrupador VARCHAR(20) NULL,
  Descripcion VARCHAR(255) NULL,
  KEY sat_cuentas_codigos_agrupadores_company (Company, Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS trial_balances (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Trial_Balance_Version VARCHAR(50) NULL,
  Year VARCHAR(4) NULL,
  Month VARCHAR(2) NULL,
  Account VARCHAR(50) NULL,
  Exception_Grouper_Id VARCHAR(10) NULL,
  Beginning_Balance DECIMAL(18,4) NULL,
  Debits DECIMAL(18,4) NULL,
  Credits DECIMAL(18,4) NULL,
  Ending_Balance DECIMAL(18,4) NULL,
  Status SMALLINT NOT NULL DEFAULT 70,
  KEY trial_balances_version (Company, Trial_Balance_Version, Year, Month)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The e-accounting journals file and folio auxiliary: the journal's payment,
-- the line's CFDI amount and override rate, the lines' documents and payments
-- (a table made first by another upgrade gets its missing columns here).
ALTER TABLE gl_journals_master ADD COLUMN IF NOT EXISTS Treasury_Date DATETIME NULL;
ALTER TABLE gl_journals_master ADD COLUMN IF NOT EXISTS Treasury_Amount DECIMAL(18,4) NULL;
ALTER TABLE gl_journals_detail ADD COLUMN IF NOT EXISTS SAT_Cfdi_Amount DECIMAL(18,4) NULL;
ALTER TABLE gl_journals_detail ADD COLUMN IF NOT EXISTS Source_Currency_Exchange_USD_To_Local DECIMAL(18,4) NULL;

-- The journal layout import's edit stamps, the treasury layout's further
-- columns, and the journals' documents and payments, the staged outside
-- lines and the posting keys, as entity.sql has them.
ALTER TABLE gl_journals_master ADD COLUMN IF NOT EXISTS Last_Edit_Time DATETIME NULL,
  ADD INDEX IF NOT EXISTS gl_journals_master_number (Company, Number);
ALTER TABLE gl_journals_detail ADD COLUMN IF NOT EXISTS Last_Edit_Date DATETIME NULL,
  ADD COLUMN IF NOT EXISTS Last_Edit_Time DATETIME NULL;
ALTER TABLE contacts_legal_entities ADD COLUMN IF NOT EXISTS Treasury_Beneficiary VARCHAR(255) NULL;
ALTER TABLE treasury_master ADD COLUMN IF NOT EXISTS Notes TEXT NULL,
  ADD COLUMN IF NOT EXISTS Your_Reference VARCHAR(100) NULL,
  ADD COLUMN IF NOT EXISTS Treasury_InAdvance_Amount_Payment DECIMAL(19,4) NULL,
  ADD INDEX IF NOT EXISTS treasury_master_number (Company, Type_Code, Number);

-- The fiscal documents that back one journal line (a CFDI by UUID, a paper or
-- CBB invoice by series and folio, a foreign invoice) and its payments
-- (cheque, transfer, other means), as the e-accounting journals file and
-- folio auxiliary report them.
CREATE TABLE IF NOT EXISTS gl_journals_detail_documents (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Id_Detail VARCHAR(10) NULL,
  Company VARCHAR(10) NULL,
  SAT_Cfdi_UUID VARCHAR(40) NULL,
  SAT_Cfdi_TaxId VARCHAR(13) NULL,
  SAT_Cfdi_Amount DECIMAL(18,4) NULL,
  SAT_Cfdi_Currency VARCHAR(10) NULL,
  SAT_Cfdi_Exchange DECIMAL(18,4) NULL,
  CFD_CBB_Serie VARCHAR(10) NULL,
  CFD_CBB_Number INT NULL,
  CFD_CBB_TaxId VARCHAR(13) NULL,
  CFD_CBB_Amount DECIMAL(18,4) NULL,
  CFD_CBB_Currency VARCHAR(10) NULL,
  CFD_CBB_Exchange DECIMAL(18,4) NULL,
  Foreign_Invoice_Number VARCHAR(36) NULL,
  Foreign_TaxId VARCHAR(30) NULL,
  Foreign_Amount DECIMAL(18,4) NULL,
  Foreign_Currency VARCHAR(10) NULL,
  Foreign_Exchange DECIMAL(18,4) NULL,
  KEY gl_journals_detail_documents_detail (Id_Detail)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS gl_journals_detail_payments (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Id_Detail VARCHAR(10) NULL,
  Company VARCHAR(10) NULL,
  Check_Number VARCHAR(20) NULL,
  Check_National_Bank_Issuer VARCHAR(10) NULL,
  Check_Foreign_Bank_Issuer VARCHAR(150) NULL,
  Check_Origin_Account VARCHAR(50) NULL,
  Check_Date DATETIME NULL,
  Check_Beneficiary VARCHAR(300) NULL,
  Check_TaxId VARCHAR(13) NULL,
  Check_Amount DECIMAL(18,4) NULL,
  Check_Currency VARCHAR(10) NULL,
  Check_Exchange DECIMAL(18,4) NULL,
  Transfer_Origin_Account VARCHAR(50) NULL,
  Transfer_National_Bank_Issuer VARCHAR(10) NULL,
  Transfer_Foreign_Bank_Issuer VARCHAR(150) NULL,
  Transfer_Target_Account VARCHAR(50) NULL,
  Transfer_National_Bank_Destination VARCHAR(10) NULL,
  Transfer_Foreign_Bank_Destination VARCHAR(150) NULL,
  Transfer_Date DATETIME NULL,
  Transfer_Beneficiary VARCHAR(300) NULL,
  Transfer_TaxId VARCHAR(13) NULL,
  Transfer_Amount DECIMAL(18,4) NULL,
  Transfer_Currency VARCHAR(10) NULL,
  Transfer_Exchange DECIMAL(18,4) NULL,
  Other_Payment VARCHAR(10) NULL,
  Other_Date DATETIME NULL,
  Other_Beneficiary VARCHAR(300) NULL,
  Other_TaxId VARCHAR(13) NULL,
  Other_Amount DECIMAL(18,4) NULL,
  Other_Currency VARCHAR(10) NULL,
  Other_Exchange DECIMAL(18,4) NULL,
  KEY gl_journals_detail_payments_detail (Id_Detail)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
ALTER TABLE gl_journals_detail_documents ADD COLUMN IF NOT EXISTS Id_Detail VARCHAR(10) NULL;
ALTER TABLE gl_journals_detail_documents ADD COLUMN IF NOT EXISTS Company VARCHAR(10) NULL;
ALTER TABLE gl_journals_detail_documents ADD COLUMN IF NOT EXISTS SAT_Cfdi_UUID VARCHAR(40) NULL;
ALTER TABLE gl_journals_detail_documents ADD COLUMN IF NOT EXISTS SAT_Cfdi_TaxId VARCHAR(13) NULL;
ALTER TABLE gl_journals_detail_documents ADD COLUMN IF NOT EXISTS SAT_Cfdi_Amount DECIMAL(18,4) NULL;
ALTER TABLE gl_journals_detail_documents ADD COLUMN IF NOT EXISTS SAT_Cfdi_Currency VARCHAR(10) NULL;
ALTER TABLE gl_journals_detail_documents ADD COLUMN IF NOT EXISTS SAT_Cfdi_Exchange DECIMAL(18,4) NULL;
ALTER TABLE gl_journals_detail_documents ADD COLUMN IF NOT EXISTS CFD_CBB_Serie VARCHAR(10) NULL;
ALTER TABLE gl_journals_detail_documents ADD COLUMN IF NOT EXISTS CFD_CBB_Number INT NULL;
ALTER TABLE gl_journals_detail_documents ADD COLUMN IF NOT EXISTS CFD_CBB_TaxId VARCHAR(13) NULL;
ALTER TABLE gl_journals_detail_documents ADD COLUMN IF NOT EXISTS CFD_CBB_Amount DECIMAL(18,4) NULL;
ALTER TABLE gl_journals_detail_documents ADD COLUMN IF NOT EXISTS CFD_CBB_Currency VARCHAR(10) NULL;
ALTER TABLE gl_journals_detail_documents ADD COLUMN IF NOT EXISTS CFD_CBB_Exchange DECIMAL(18,4) NULL;
ALTER TABLE gl_journals_detail_documents ADD COLUMN IF NOT EXISTS Foreign_Invoice_Number VARCHAR(36) NULL;
ALTER TABLE gl_journals_detail_documents ADD COLUMN IF NOT EXISTS Foreign_TaxId VARCHAR(30) NULL;
ALTER TABLE gl_journals_detail_documents ADD COLUMN IF NOT EXISTS Foreign_Amount DECIMAL(18,4) NULL;
ALTER TABLE gl_journals_detail_documents ADD COLUMN IF NOT EXISTS Foreign_Currency VARCHAR(10) NULL;
ALTER TABLE gl_journals_detail_documents ADD COLUMN IF NOT EXISTS Foreign_Exchange DECIMAL(18,4) NULL;
ALTER TABLE gl_journals_detail_documents ADD INDEX IF NOT EXISTS gl_journals_detail_documents_detail (Id_Detail);
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Id_Detail VARCHAR(10) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Company VARCHAR(10) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Check_Number VARCHAR(20) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Check_National_Bank_Issuer VARCHAR(10) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Check_Foreign_Bank_Issuer VARCHAR(150) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Check_Origin_Account VARCHAR(50) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Check_Date DATETIME NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Check_Beneficiary VARCHAR(300) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Check_TaxId VARCHAR(13) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Check_Amount DECIMAL(18,4) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Check_Currency VARCHAR(10) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Check_Exchange DECIMAL(18,4) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Transfer_Origin_Account VARCHAR(50) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Transfer_National_Bank_Issuer VARCHAR(10) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Transfer_Foreign_Bank_Issuer VARCHAR(150) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Transfer_Target_Account VARCHAR(50) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Transfer_National_Bank_Destination VARCHAR(10) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Transfer_Foreign_Bank_Destination VARCHAR(150) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Transfer_Date DATETIME NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Transfer_Beneficiary VARCHAR(300) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Transfer_TaxId VARCHAR(13) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Transfer_Amount DECIMAL(18,4) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Transfer_Currency VARCHAR(10) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Transfer_Exchange DECIMAL(18,4) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Other_Payment VARCHAR(10) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Other_Date DATETIME NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Other_Beneficiary VARCHAR(300) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Other_TaxId VARCHAR(13) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Other_Amount DECIMAL(18,4) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Other_Currency VARCHAR(10) NULL;
ALTER TABLE gl_journals_detail_payments ADD COLUMN IF NOT EXISTS Other_Exchange DECIMAL(18,4) NULL;
ALTER TABLE gl_journals_detail_payments ADD INDEX IF NOT EXISTS gl_journals_detail_payments_detail (Id_Detail);

-- The retention emission's delivery: the printed PDF kept with its row, the
-- files left for the front end, and the mail queue.
ALTER TABLE electronic_invoice ADD COLUMN IF NOT EXISTS PDF LONGBLOB NULL AFTER Attachment_PDF_Id;

CREATE TABLE IF NOT EXISTS files_outbox (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Source VARCHAR(20) NULL,
  Action VARCHAR(50) NULL,
  File_Name VARCHAR(255) NULL,
  File_Layout VARCHAR(20) NULL,
  File LONGBLOB NULL,
  File_Text LONGTEXT NULL,
  Upload_DateTime DATETIME NULL,
  Status SMALLINT NULL,
  KEY files_outbox_queue (Action, Status, Upload_DateTime)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS email_messages (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  From_Name VARCHAR(255) NULL,
  From_email VARCHAR(255) NULL,
  To_email TEXT NULL,
  To_cc TEXT NULL,
  To_Bcc TEXT NULL,
  Subject VARCHAR(255) NULL,
  Body LONGTEXT NULL,
  Folder VARCHAR(50) NULL,
  DateTime DATETIME NULL,
  Status SMALLINT NULL,
  KEY email_messages_queue (Status, DateTime)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- An expense record of the front end (a company's expense of a type and
-- number); the server only sets its Status back ("Open-EX", "Change-EX").
CREATE TABLE IF NOT EXISTS expenses_master (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Type_Code VARCHAR(10) NULL,
  Number BIGINT NULL,
  Status INT NULL,
  Last_Status TEXT NULL,
  KEY expenses_master_number (Company, Type_Code, Number)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- purchases_sales_master: the tax totals by tax ("PSI-CALC-IVA-IEPS-ISR").
ALTER TABLE purchases_sales_master
  ADD COLUMN IF NOT EXISTS Total_Tax_Sales_IVA DECIMAL(19,4) NULL AFTER Total_Tax_Retentions,
  ADD COLUMN IF NOT EXISTS Total_Tax_Sales_IEPS DECIMAL(19,4) NULL AFTER Total_Tax_Sales_IVA,
  ADD COLUMN IF NOT EXISTS Total_Tax_Retentions_IVA DECIMAL(19,4) NULL AFTER Total_Tax_Sales_IEPS,
  ADD COLUMN IF NOT EXISTS Total_Tax_Retentions_ISR DECIMAL(19,4) NULL AFTER Total_Tax_Retentions_IVA;

-- purchases_sales_master.Status_Process: the work mark of the paid amounts'
-- recomputation ("APPLY-PP-PI").
ALTER TABLE purchases_sales_master
  ADD COLUMN IF NOT EXISTS Status_Process INT NULL;
ALTER TABLE purchases_sales_master
  ADD INDEX IF NOT EXISTS purchases_sales_master_status_process (Company, Status_Process);

-- purchases_sales_master.Cfdi_Request_Only: the sales process's last CFDI
-- request of the document was a request only (status 14).
ALTER TABLE purchases_sales_master
  ADD COLUMN IF NOT EXISTS Cfdi_Request_Only TINYINT(1) NULL AFTER Status_Process;


-- A journal line of an outside accounting system as its layout staged it
-- ("GL_ImpDet" requests): Status below 10 while it waits, 10 once written
-- into a journal. The layout's headers name the columns; each cell is
-- converted by its column's type, so a column's type decides how it reads.
CREATE TABLE IF NOT EXISTS gl_journals_import_detail (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Status SMALLINT NOT NULL DEFAULT 0,
  NumUnidenPol VARCHAR(50) NULL,
  Tipo_poliza VARCHAR(20) NULL,
  Anio VARCHAR(4) NULL,
  Mes VARCHAR(2) NULL,
  Fecha_Poliza DATE NULL,
  Concepto_Poliza VARCHAR(300) NULL,
  NumCta VARCHAR(100) NULL,
  NumCta_Zelkor VARCHAR(50) NULL,
  Concepto_transaccion VARCHAR(300) NULL,
  Debe DECIMAL(18,4) NULL DEFAULT 0,
  Haber DECIMAL(18,4) NULL DEFAULT 0,
  Posting_Key VARCHAR(20) NULL,
  Importe_MXN DECIMAL(18,4) NULL,
  Importe_USD DECIMAL(18,4) NULL,
  Moneda_Origen VARCHAR(10) NULL,
  Importe_Origen DECIMAL(18,4) NULL,
  UUID_CFDI VARCHAR(40) NULL,
  MontoTotal_CFDI DECIMAL(18,4) NULL,
  RFC_CFDI VARCHAR(40) NULL,
  Moneda_CFDI VARCHAR(10) NULL,
  TipCamb_CFDI DECIMAL(18,6) NULL,
  CFD_CBB_NumFol VARCHAR(50) NULL,
  CFD_CBB_Serie VARCHAR(25) NULL,
  CFD_CBB_MontoTotal DECIMAL(18,4) NULL,
  CFD_CBB_RFC VARCHAR(40) NULL,
  CFD_CBB_Moneda VARCHAR(10) NULL,
  CFD_CBB_TipCamb DECIMAL(18,6) NULL,
  NumFactExt VARCHAR(50) NULL,
  TaxId_Ext VARCHAR(40) NULL,
  MontoTotal_Ext DECIMAL(18,4) NULL,
  Moneda_Ext VARCHAR(10) NULL,
  TipCamb_Ext DECIMAL(18,6) NULL,
  Num_Chq VARCHAR(50) NULL,
  BanEmisNal_Chq VARCHAR(50) NULL,
  BanEmisExt_Chq VARCHAR(150) NULL,
  CtaOri_Chq VARCHAR(50) NULL,
  Fecha_Chq DATE NULL,
  Benef_Chq VARCHAR(300) NULL,
  RFC_Chq VARCHAR(40) NULL,
  Monto_Chq DECIMAL(18,4) NULL,
  Moneda_Chq VARCHAR(10) NULL,
  TipCamb_Chq DECIMAL(18,6) NULL,
  BancoOriNal_Transfer VARCHAR(50) NULL,
  CtaOri_Transfer VARCHAR(50) NULL,
  BancoOriExt_Transfer VARCHAR(150) NULL,
  CtaDest_Transfer VARCHAR(50) NULL,
  BancoDestNal_Transfer VARCHAR(50) NULL,
  BancoDestExt_Transfer VARCHAR(150) NULL,
  Fecha_Transfer DATE NULL,
  Benef_Transfer VARCHAR(300) NULL,
  RFC_Transfer VARCHAR(40) NULL,
  Monto_Transfer DECIMAL(18,4) NULL,
  Moneda_Transfer VARCHAR(10) NULL,
  TipCamb_Transfer DECIMAL(18,6) NULL,
  MetPagoPol_Otro VARCHAR(50) NULL,
  Fecha_Otro DATE NULL,
  Benef_Otro VARCHAR(300) NULL,
  RFC_Otro VARCHAR(40) NULL,
  Monto_Otro DECIMAL(18,4) NULL,
  Moneda_Otro VARCHAR(10) NULL,
  TipCamb_Otro DECIMAL(18,6) NULL,
  KEY gl_journals_import_detail_company (Company, Status),
  KEY gl_journals_import_detail_posting (Status, Posting_Key)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The invoices behind a staged line (Id_import_detail:
-- gl_journals_import_detail.Id).
CREATE TABLE IF NOT EXISTS gl_journals_import_detail_documents (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Id_import_detail VARCHAR(10) NULL,
  UUID_CFDI VARCHAR(40) NULL,
  MontoTotal_CFDI DECIMAL(18,4) NULL,
  RFC_CFDI VARCHAR(40) NULL,
  Moneda_CFDI VARCHAR(10) NULL,
  TipCamb_CFDI DECIMAL(18,6) NULL,
  Process_Id VARCHAR(10) NULL,
  KEY gl_journals_import_detail_documents_line (Id_import_detail)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
-- The request that last named a document of a line.
ALTER TABLE gl_journals_import_detail_documents ADD COLUMN IF NOT EXISTS Process_Id VARCHAR(10) NULL;

-- An outside system's posting keys of a company (Id: the key as that system
-- writes it): Credit 0 posts to the debit side, any other value to the
-- credit side.
CREATE TABLE IF NOT EXISTS gl_journals_import_sap_postingkeys (
  Company VARCHAR(10) NOT NULL,
  Id VARCHAR(20) NOT NULL,
  Credit SMALLINT NULL,
  PRIMARY KEY (Company, Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- gl_journals_detail.Source_Amount_USD: an outside journal line's amount in
-- US dollars.
ALTER TABLE gl_journals_detail ADD COLUMN IF NOT EXISTS Source_Amount_USD DECIMAL(18,4) NULL AFTER Source_Amount;

-- The journal numbers given to an outside system's journals, as entity.sql
-- has them.
CREATE TABLE IF NOT EXISTS gl_journals_import_oracle_batch_name (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NOT NULL,
  Year VARCHAR(4) NOT NULL,
  Month VARCHAR(2) NOT NULL,
  JE_Name VARCHAR(50) NOT NULL,
  GL_Number INT NULL,
  UNIQUE KEY gl_journals_import_oracle_batch_name_name (Company, Year, Month, JE_Name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- gl_journals_master.DayBook_Number: a posted journal's place in its
-- month's day book.
ALTER TABLE gl_journals_master ADD COLUMN IF NOT EXISTS DayBook_Number INT NULL AFTER Reference;

-- The staged lines of one outside journal, found by its company, id and
-- period.
ALTER TABLE gl_journals_import_detail ADD INDEX IF NOT EXISTS gl_journals_import_detail_journal (Company, NumUnidenPol, Anio, Mes);

-- The fuel stimulus of received CFDI: the fuels a company takes part with
-- (Type "ESTIMULO", by the name its suppliers write), the reduced quota per
-- litre of each day, the yearly totals per fuel group with five amounts per
-- month (MM_Importe ... MM_Estimulo), and the state of each fuel concept and
-- CFDI line (Status_Process: 60 waiting, 0 done, 9 no quota for its day).
CREATE TABLE IF NOT EXISTS electronic_invoice_whitelist (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Type VARCHAR(20) NULL,
  Description VARCHAR(300) NULL,
  White_List SMALLINT NULL,
  Grouper VARCHAR(100) NULL,
  KEY electronic_invoice_whitelist_name (Company, Type, Description)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS sat_estimulos_fiscales_cuotas (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Fecha DATE NULL,
  Cuota_Disminuida DECIMAL(19,4) NULL,
  KEY sat_estimulos_fiscales_cuotas_day (Company, Fecha)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS electronic_invoice_combustibles_acumulado (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Año INT NULL,
  NombreCombustible VARCHAR(100) NULL,
  01_Importe DECIMAL(19,4) NULL,
  01_Traslados1Importe DECIMAL(19,4) NULL,
  01_Traslados2Importe DECIMAL(19,4) NULL,
  01_Cantidad DECIMAL(19,4) NULL,
  01_Estimulo DECIMAL(19,4) NULL,
  02_Importe DECIMAL(19,4) NULL,
  02_Traslados1Importe DECIMAL(19,4) NULL,
  02_Traslados2Importe DECIMAL(19,4) NULL,
  02_Cantidad DECIMAL(19,4) NULL,
  02_Estimulo DECIMAL(19,4) NULL,
  03_Importe DECIMAL(19,4) NULL,
  03_Traslados1Importe DECIMAL(19,4) NULL,
  03_Traslados2Importe DECIMAL(19,4) NULL,
  03_Cantidad DECIMAL(19,4) NULL,
  03_Estimulo DECIMAL(19,4) NULL,
  04_Importe DECIMAL(19,4) NULL,
  04_Traslados1Importe DECIMAL(19,4) NULL,
  04_Traslados2Importe DECIMAL(19,4) NULL,
  04_Cantidad DECIMAL(19,4) NULL,
  04_Estimulo DECIMAL(19,4) NULL,
  05_Importe DECIMAL(19,4) NULL,
  05_Traslados1Importe DECIMAL(19,4) NULL,
  05_Traslados2Importe DECIMAL(19,4) NULL,
  05_Cantidad DECIMAL(19,4) NULL,
  05_Estimulo DECIMAL(19,4) NULL,
  06_Importe DECIMAL(19,4) NULL,
  06_Traslados1Importe DECIMAL(19,4) NULL,
  06_Traslados2Importe DECIMAL(19,4) NULL,
  06_Cantidad DECIMAL(19,4) NULL,
  06_Estimulo DECIMAL(19,4) NULL,
  07_Importe DECIMAL(19,4) NULL,
  07_Traslados1Importe DECIMAL(19,4) NULL,
  07_Traslados2Importe DECIMAL(19,4) NULL,
  07_Cantidad DECIMAL(19,4) NULL,
  07_Estimulo DECIMAL(19,4) NULL,
  08_Importe DECIMAL(19,4) NULL,
  08_Traslados1Importe DECIMAL(19,4) NULL,
  08_Traslados2Importe DECIMAL(19,4) NULL,
  08_Cantidad DECIMAL(19,4) NULL,
  08_Estimulo DECIMAL(19,4) NULL,
  09_Importe DECIMAL(19,4) NULL,
  09_Traslados1Importe DECIMAL(19,4) NULL,
  09_Traslados2Importe DECIMAL(19,4) NULL,
  09_Cantidad DECIMAL(19,4) NULL,
  09_Estimulo DECIMAL(19,4) NULL,
  10_Importe DECIMAL(19,4) NULL,
  10_Traslados1Importe DECIMAL(19,4) NULL,
  10_Traslados2Importe DECIMAL(19,4) NULL,
  10_Cantidad DECIMAL(19,4) NULL,
  10_Estimulo DECIMAL(19,4) NULL,
  11_Importe DECIMAL(19,4) NULL,
  11_Traslados1Importe DECIMAL(19,4) NULL,
  11_Traslados2Importe DECIMAL(19,4) NULL,
  11_Cantidad DECIMAL(19,4) NULL,
  11_Estimulo DECIMAL(19,4) NULL,
  12_Importe DECIMAL(19,4) NULL,
  12_Traslados1Importe DECIMAL(19,4) NULL,
  12_Traslados2Importe DECIMAL(19,4) NULL,
  12_Cantidad DECIMAL(19,4) NULL,
  12_Estimulo DECIMAL(19,4) NULL,
  UNIQUE KEY electronic_invoice_combustibles_acumulado_group (Company, Año, NombreCombustible)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

ALTER TABLE electronic_invoice_combustibles_conceptos
  ADD COLUMN IF NOT EXISTS Type_Code VARCHAR(20) NULL,
  ADD COLUMN IF NOT EXISTS Agrupador VARCHAR(100) NULL,
  ADD COLUMN IF NOT EXISTS Cuota DECIMAL(19,4) NULL,
  ADD COLUMN IF NOT EXISTS Estimulo DECIMAL(19,4) NULL,
  ADD COLUMN IF NOT EXISTS Electronic_Invoice_Acumulado_Id VARCHAR(10) NULL,
  ADD COLUMN IF NOT EXISTS Status_Process INT NULL DEFAULT 60,
  ADD KEY IF NOT EXISTS electronic_invoice_combustibles_waiting (Company, Status_Process);
ALTER TABLE electronic_invoice_detail ADD COLUMN IF NOT EXISTS Status_Process INT NULL;

-- The senders of a company's received CFDI watched against the tax
-- authority's lists, and each CFDI's sender situation on the 69-B list.
CREATE TABLE IF NOT EXISTS electronic_invoice_blacklist (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Sender_TaxId VARCHAR(13) NULL,
  BlackList_date DATETIME NULL,
  KEY electronic_invoice_blacklist_sender (Company, Sender_TaxId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
ALTER TABLE electronic_invoice ADD COLUMN IF NOT EXISTS Status_SAT_69B VARCHAR(100) NULL,
  ADD KEY IF NOT EXISTS electronic_invoice_sender (Company, Sender_TaxId);

-- Items by company with their product key; a document's first group code
-- and the group codes; a contact's payment references.
ALTER TABLE items ADD COLUMN IF NOT EXISTS Company VARCHAR(10) NULL AFTER Id,
  ADD COLUMN IF NOT EXISTS SAT_ClaveProdServ_Id VARCHAR(20) NULL AFTER Description,
  ADD KEY IF NOT EXISTS items_company_number (Company, Item_Number);
ALTER TABLE purchases_sales_master ADD COLUMN IF NOT EXISTS User_Group_Code1 VARCHAR(50) NULL AFTER User_Field10;
ALTER TABLE contacts_legal_entities ADD COLUMN IF NOT EXISTS User_Field1 VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS User_Field2 VARCHAR(255) NULL;
CREATE TABLE IF NOT EXISTS group_codes (
  Id VARCHAR(50) NOT NULL PRIMARY KEY,
  Item VARCHAR(255) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- A document's cancellation; a contact's outside code and days of credit.
ALTER TABLE purchases_sales_master ADD COLUMN IF NOT EXISTS Cancel_DateTime DATETIME NULL AFTER Approve_DateTime,
  ADD COLUMN IF NOT EXISTS Cancel_User_Id VARCHAR(10) NULL AFTER Cancel_DateTime;
ALTER TABLE contacts_legal_entities ADD COLUMN IF NOT EXISTS User_Field3 VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS Credit_Net_Days INT NULL;

-- The Feltrux client's real-estate sales: contracts (a second contract's
-- instalments collected together with one's own through Id_Adicionales),
-- the parties who signed each, the schedule of instalments (pending while
-- Cargos exceeds Abonos), the money movements of the payments applied to
-- them, the projects and their units with their cash prices.
CREATE TABLE IF NOT EXISTS xx_contratos (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Numero_Contrato INT NULL,
  Id_Adicionales VARCHAR(10) NULL,
  KEY xx_contratos_number (Company, Numero_Contrato)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS xx_clientes_firma (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  id_contrato VARCHAR(10) NULL,
  contacto VARCHAR(50) NULL,
  KEY xx_clientes_firma_contract (id_contrato)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS xx_programacion_de_cobros (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Id_master VARCHAR(10) NULL,
  Company VARCHAR(10) NULL,
  Cargos DECIMAL(19,4) NULL,
  Abonos DECIMAL(19,4) NULL,
  fecha_vencimiento DATE NULL,
  KEY xx_programacion_de_cobros_contract (Id_master, fecha_vencimiento)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS xx_movtos_dinero (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Id_Contrato VARCHAR(10) NULL,
  Id_Adicionales VARCHAR(10) NULL,
  Id_Master VARCHAR(10) NULL,
  Id_Group VARCHAR(10) NULL,
  Numero_recibo INT NULL,
  Fecha DATE NULL,
  Forma_de_pago VARCHAR(50) NULL,
  Cuenta VARCHAR(100) NULL,
  NumCuenta VARCHAR(100) NULL,
  NumCheque VARCHAR(100) NULL,
  ClaveRastreo VARCHAR(100) NULL,
  PaisOrigen VARCHAR(100) NULL,
  Referencia VARCHAR(255) NULL,
  Importe DECIMAL(19,4) NULL,
  Contacto VARCHAR(50) NULL,
  Total_Pago DECIMAL(19,4) NULL,
  Observaciones TEXT NULL,
  Moneda VARCHAR(10) NULL,
  Tipo_Cambio DECIMAL(19,6) NULL,
  Status SMALLINT NULL,
  KEY xx_movtos_dinero_group (Id_Group),
  KEY xx_movtos_dinero_instalment (Id_Master)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS xx_centro_de_costos (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Nombre VARCHAR(255) NULL,
  KEY xx_centro_de_costos_name (Company, Nombre)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS xx_inmuebles (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  id_Centro_Costos VARCHAR(10) NULL,
  Tipo VARCHAR(50) NULL,
  Edificio_Casa VARCHAR(50) NULL,
  Departamento VARCHAR(20) NULL,
  Status_Inmueble VARCHAR(50) NULL,
  M2 DECIMAL(19,4) NULL,
  Moneda VARCHAR(10) NULL,
  Precio_Contado DECIMAL(19,4) NULL,
  Observaciones TEXT NULL,
  KEY xx_inmuebles_unit (Company, id_Centro_Costos, Edificio_Casa, Departamento)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The Ekvo client's columns of its branches: xx_activo 1 for a branch in the
-- day approvals by master, xx_webservice_bu the branch's number in the
-- client's operations system, the five pawn lines the branch works (1 each)
-- and the texts of its accounts.
ALTER TABLE business_units ADD COLUMN IF NOT EXISTS xx_activo INT NULL,
  ADD COLUMN IF NOT EXISTS xx_webservice_bu BIGINT NULL,
  ADD COLUMN IF NOT EXISTS xx_ramo_alhajas INT NULL,
  ADD COLUMN IF NOT EXISTS xx_ramo_plata INT NULL,
  ADD COLUMN IF NOT EXISTS xx_ramo_varios INT NULL,
  ADD COLUMN IF NOT EXISTS xx_ramo_relojes INT NULL,
  ADD COLUMN IF NOT EXISTS xx_ramo_autos INT NULL,
  ADD COLUMN IF NOT EXISTS xx_cuenta_bancos_corporativo_a_sucursal VARCHAR(100) NULL,
  ADD COLUMN IF NOT EXISTS xx_cuenta_bancos_sucursal_a_corporativo VARCHAR(100) NULL,
  ADD COLUMN IF NOT EXISTS xx_cuenta_cheque_remanente VARCHAR(100) NULL,
  ADD COLUMN IF NOT EXISTS xx_tarjetas VARCHAR(100) NULL,
  ADD COLUMN IF NOT EXISTS xx_cobro_linea VARCHAR(100) NULL,
  ADD INDEX IF NOT EXISTS business_units_webservice_bu (Company, xx_webservice_bu);

-- The branch's series of documents (series.Id).
ALTER TABLE business_units ADD COLUMN IF NOT EXISTS Serie VARCHAR(10) NULL;

-- The Ekvo client's daily operations: one xx_operacion_diaria row per
-- company, branch (business_units.Id), day and pawn line ("Alhajas", "Plata",
-- "Varios", "Relojes", "Autos"), loaded from the client's operation
-- workbooks; the day's master row; the branches' cash closings and their
-- origin lines (filled by the client); the queued bank transactions.
-- Status codes: addons/ekvo/KVX.Status.Ekvo.h.
CREATE TABLE IF NOT EXISTS xx_operacion_diaria (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Unidad_negocio VARCHAR(50) NULL,
  Fecha DATE NULL,
  Ramo_prendario VARCHAR(20) NULL,
  Process_Id VARCHAR(10) NULL,
  Status SMALLINT NULL,
  Last_Status TEXT NULL,
  Notas TEXT NULL,
  TIPO_VARTEL INT NULL,
  STATUS_REPORTES SMALLINT NULL,
  STATUS_XMLS SMALLINT NULL,
  Status_Process SMALLINT NULL,
  APROBACION_ESPECIAL INT NULL,
  TIPO_APROBACION VARCHAR(20) NULL,
  LOG TEXT NULL,
  LAST_EDIT_USER VARCHAR(10) NULL,
  LAST_EDIT_DATE DATETIME NULL,
  LAST_EDIT_TIME DATETIME NULL,
  PURCHASES_SALES_ID VARCHAR(10) NULL,
  F23_PROCESADO INT NULL, F23A_PROCESADO INT NULL, F31_PROCESADO INT NULL,
  DIFERENCIA DECIMAL(19,4) NULL, T_DIFERENCIA DECIMAL(19,4) NULL, REF_NOR_DIFERENCIA DECIMAL(19,4) NULL,
  REF_EXT_DIFERENCIA DECIMAL(19,4) NULL,
  LIQ_NOR_CAPITAL DECIMAL(19,4) NULL, LIQ_NOR_RENDIMIENTO DECIMAL(19,4) NULL,
  LIQ_NOR_INTERES_A_FAVOR DECIMAL(19,4) NULL, LIQ_NOR_DESCUENTO DECIMAL(19,4) NULL,
  LIQ_NOR_DESCUENTO_FIDELIDAD DECIMAL(19,4) NULL, LIQ_NOR_IVA DECIMAL(19,4) NULL,
  LIQ_NOR_PAGOS_A_CUENTA DECIMAL(19,4) NULL,
  LIQ_EXT_CAPITAL DECIMAL(19,4) NULL, LIQ_EXT_RENDIMIENTO DECIMAL(19,4) NULL,
  LIQ_EXT_INTERES_A_FAVOR DECIMAL(19,4) NULL, LIQ_EXT_DESCUENTO DECIMAL(19,4) NULL,
  LIQ_EXT_DESCUENTO_FIDELIDAD DECIMAL(19,4) NULL, LIQ_EXT_CARGO_EXT DECIMAL(19,4) NULL,
  LIQ_EXT_IVA DECIMAL(19,4) NULL, LIQ_EXT_PAGOS_A_CUENTA DECIMAL(19,4) NULL,
  REF_NOR_CAPITAL DECIMAL(19,4) NULL, REF_NOR_RENDIMIENTO DECIMAL(19,4) NULL,
  REF_NOR_INTERES_A_FAVOR DECIMAL(19,4) NULL, REF_NOR_DESCUENTO DECIMAL(19,4) NULL,
  REF_NOR_DESCUENTO_FIDELIDAD DECIMAL(19,4) NULL, REF_NOR_IVA DECIMAL(19,4) NULL,
  REF_NOR_PAGOS_A_CUENTA DECIMAL(19,4) NULL, REF_NOR_IMPORTE_DEV DECIMAL(19,4) NULL,
  REF_EXT_CAPITAL DECIMAL(19,4) NULL, REF_EXT_RENDIMIENTO DECIMAL(19,4) NULL,
  REF_EXT_INTERES_A_FAVOR DECIMAL(19,4) NULL, REF_EXT_DESCUENTO DECIMAL(19,4) NULL,
  REF_EXT_DESCUENTO_FIDELIDAD DECIMAL(19,4) NULL, REF_EXT_CARGO_EXT DECIMAL(19,4) NULL,
  REF_EXT_IVA DECIMAL(19,4) NULL, REF_EXT_PAGOS_A_CUENTA DECIMAL(19,4) NULL, REF_EXT_IMPORTE_DEV DECIMAL(19,4) NULL,
  REF_AUT_CAPITAL DECIMAL(19,4) NULL, REF_AUT_RENDIMIENTO DECIMAL(19,4) NULL,
  REF_AUT_INTERES_A_FAVOR DECIMAL(19,4) NULL, REF_AUT_DESCUENTO DECIMAL(19,4) NULL, REF_AUT_IVA DECIMAL(19,4) NULL,
  REF_AUT_PAGOS_A_CUENTA DECIMAL(19,4) NULL, REF_AUT_IMPORTE_DEV DECIMAL(19,4) NULL,
  ABONOS_IMPORTE DECIMAL(19,4) NULL,
  APARTADOS_IMPORTE DECIMAL(19,4) NULL, APARTADOS_NUEVOS DECIMAL(19,4) NULL, APARTADOS_P_CTA DECIMAL(19,4) NULL,
  APARTADOS_LIQUIDACION_WEB DECIMAL(19,4) NULL, APARTADOS_LIQUIDACION DECIMAL(19,4) NULL,
  APARTADOS_DEVOLUCION DECIMAL(19,4) NULL,
  VENTAS_CAPITAL_NORMAL DECIMAL(19,4) NULL, VENTAS_COMISION_NORMAL DECIMAL(19,4) NULL,
  VENTAS_INTERES_NORMAL DECIMAL(19,4) NULL, VENTAS_REMANENTE_NORMAL DECIMAL(19,4) NULL,
  VENTAS_IVA_NORMAL DECIMAL(19,4) NULL,
  VENTAS_CAPITAL_APARTADO DECIMAL(19,4) NULL, VENTAS_COMISION_APARTADO DECIMAL(19,4) NULL,
  VENTAS_INTERES_APARTADO DECIMAL(19,4) NULL, VENTAS_REMANENTE_APARTADO DECIMAL(19,4) NULL,
  VENTAS_IVA_APARTADO DECIMAL(19,4) NULL,
  VENTAS_CAPITAL_FUNDICION DECIMAL(19,4) NULL, VENTAS_COMISION_FUNDICION DECIMAL(19,4) NULL,
  VENTAS_INTERES_FUNDICION DECIMAL(19,4) NULL, VENTAS_REMANENTE_FUNDICION DECIMAL(19,4) NULL,
  VENTAS_IVA_FUNDICION DECIMAL(19,4) NULL,
  VENTAS_CAPITAL_INTERNET DECIMAL(19,4) NULL, VENTAS_COMISION_INTERNET DECIMAL(19,4) NULL,
  VENTAS_INTERES_INTERNET DECIMAL(19,4) NULL, VENTAS_REMANENTE_INTERNET DECIMAL(19,4) NULL,
  VENTAS_IVA_INTERNET DECIMAL(19,4) NULL,
  VENTAS_CAPITAL_FUNDICION_UN_DIA DECIMAL(19,4) NULL, VENTAS_COMISION_FUNDICION_UN_DIA DECIMAL(19,4) NULL,
  VENTAS_INTERES_FUNDICION_UN_DIA DECIMAL(19,4) NULL, VENTAS_REMANENTE_FUNDICION_UN_DIA DECIMAL(19,4) NULL,
  VENTAS_IVA_FUNDICION_UN_DIA DECIMAL(19,4) NULL,
  VENTAS_CAPITAL DECIMAL(19,4) NULL, VENTAS_COMISION DECIMAL(19,4) NULL, VENTAS_INTERES DECIMAL(19,4) NULL,
  VENTAS_REMANENTE DECIMAL(19,4) NULL, VENTAS_IVA DECIMAL(19,4) NULL,
  VENTAS_CAPITAL_UN_DIA DECIMAL(19,4) NULL, VENTAS_COMISION_UN_DIA DECIMAL(19,4) NULL,
  VENTAS_INTERES_UN_DIA DECIMAL(19,4) NULL, VENTAS_REMANENTE_UN_DIA DECIMAL(19,4) NULL,
  VENTAS_IVA_UN_DIA DECIMAL(19,4) NULL,
  VENTAS_OTROS DECIMAL(19,4) NULL, VENTA_LABORATORIO DECIMAL(19,4) NULL,
  VENTA_LABORATORIO_CAPITAL DECIMAL(19,4) NULL, VENTA_LABORATORIO_UN_DIA DECIMAL(19,4) NULL,
  REP_CONTRATO_MONTO DECIMAL(19,4) NULL, REP_CONTRATO_IVA DECIMAL(19,4) NULL,
  EGRESOS_EMPENO DECIMAL(19,4) NULL, EGRESOS_EMPENO_UN_DIA DECIMAL(19,4) NULL,
  EGRESOS_PAGO_REMANENTE DECIMAL(19,4) NULL, EGRESOS_DEVOLUCIONES DECIMAL(19,4) NULL,
  CARTERA_BOVEDA DECIMAL(19,4) NULL, CARTERA_VENCIDOS DECIMAL(19,4) NULL,
  CARTERA_VENCIDOS_EN_VENTA DECIMAL(19,4) NULL, AJUSTE_PASE_A_VENTA DECIMAL(19,4) NULL,
  COLOCACION_TOTAL DECIMAL(19,4) NULL,
  AMORTIZA_CONTRATO_LP_CAPITAL DECIMAL(19,4) NULL, AMORTIZA_CONTRATO_LP_RENDIMIENTO DECIMAL(19,4) NULL,
  AMORTIZA_CONTRATO_LP_INTERES_A_FAVOR DECIMAL(19,4) NULL, AMORTIZA_CONTRATO_LP_DESCUENTO DECIMAL(19,4) NULL,
  AMORTIZA_CONTRATO_LP_IVA DECIMAL(19,4) NULL, AMORTIZA_CONTRATO_LP_PAGOS_A_CUENTA DECIMAL(19,4) NULL,
  AMORTIZA_CONTRATO_LP_IMPORTE_DEV DECIMAL(19,4) NULL,
  DESEMPENO_CONTRATO_LP_CAPITAL DECIMAL(19,4) NULL, DESEMPENO_CONTRATO_LP_RENDIMIENTO DECIMAL(19,4) NULL,
  DESEMPENO_CONTRATO_LP_INTERES_A_FAVOR DECIMAL(19,4) NULL, DESEMPENO_CONTRATO_LP_DESCUENTO DECIMAL(19,4) NULL,
  DESEMPENO_CONTRATO_LP_IVA DECIMAL(19,4) NULL, DESEMPENO_CONTRATO_LP_PAGOS_A_CUENTA DECIMAL(19,4) NULL,
  DESEMPENO_CONTRATO_LP_PRESTAMO DECIMAL(19,4) NULL,
  PRESTAMOS_LP DECIMAL(19,4) NULL,
  LIQ_NOR_CFDI DECIMAL(19,4) NULL, LIQ_EXT_CFDI DECIMAL(19,4) NULL, REF_NOR_CFDI DECIMAL(19,4) NULL,
  REF_EXT_CFDI DECIMAL(19,4) NULL, REF_AUT_CFDI DECIMAL(19,4) NULL, DESEMPENO_CONTRATO_LP_CFDI DECIMAL(19,4) NULL,
  REP_CONTRATO_CFDI DECIMAL(19,4) NULL,
  TOTAL_REFRENDO_NOR_F23 DECIMAL(19,4) NULL, TOTAL_REFRENDO_EXT_F23 DECIMAL(19,4) NULL,
  TOTAL_REFRENDO_AUT_F23 DECIMAL(19,4) NULL, TOTAL_LIQUIDACION_NOR_F23 DECIMAL(19,4) NULL,
  TOTAL_LIQUIDACION_EXT_F23 DECIMAL(19,4) NULL, TOTAL_ABONOS_F23 DECIMAL(19,4) NULL,
  TOTAL_REPOSICION_CONTRATO_F23 DECIMAL(19,4) NULL, TOTAL_APARTADOS_F23 DECIMAL(19,4) NULL,
  TOTAL_AMORTIZACIONES_F23 DECIMAL(19,4) NULL, TOTAL_DESEMPENOS_LP_F23 DECIMAL(19,4) NULL,
  TOTAL_PRESTAMO_LP_F23 DECIMAL(19,4) NULL, TOTAL_INGRESOS_F23 DECIMAL(19,4) NULL,
  TOTAL_EGRESOS_F23 DECIMAL(19,4) NULL, TOTAL_DIFERENCIA_F23 DECIMAL(19,4) NULL, TOTAL_VENTAS_F23 DECIMAL(19,4) NULL,
  KEY xx_operacion_diaria_day (Company, Unidad_negocio, Fecha, Ramo_prendario),
  KEY xx_operacion_diaria_process (Process_Id),
  KEY xx_operacion_diaria_status (Company, Status)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS xx_operacion_diaria_master (
  ID VARCHAR(10) NOT NULL PRIMARY KEY,
  COMPANY VARCHAR(10) NULL,
  UNIDAD_NEGOCIO VARCHAR(50) NULL,
  FECHA DATE NULL,
  STATUS SMALLINT NULL,
  STATUS_REPORTES SMALLINT NULL,
  STATUS_CAJA SMALLINT NULL,
  STATUS_CFDIs SMALLINT NULL,
  LAST_STATUS TEXT NULL,
  KEY xx_operacion_diaria_master_day (COMPANY, UNIDAD_NEGOCIO, FECHA)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS xx_ekvo_cierre_caja (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  unidad_negocio VARCHAR(50) NULL,
  Company VARCHAR(10) NULL,
  Fecha DATE NULL,
  Concepto VARCHAR(100) NULL,
  LINEA INT NULL,
  Ingreso DECIMAL(19,4) NULL,
  Egreso DECIMAL(19,4) NULL,
  Status SMALLINT NULL,
  Purchases_sales_Id VARCHAR(10) NULL,
  Last_Edit_User VARCHAR(10) NULL,
  Last_Edit_DateTime DATETIME NULL,
  KEY xx_ekvo_cierre_caja_day (Company, unidad_negocio, Fecha)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS xx_ekvo_cierre_caja_origen (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  unidad_negocio VARCHAR(50) NULL,
  Company VARCHAR(10) NULL,
  Fecha DATE NULL,
  Concepto VARCHAR(100) NULL,
  LINEA INT NULL,
  Ingreso DECIMAL(19,4) NULL,
  Egreso DECIMAL(19,4) NULL,
  Status SMALLINT NULL,
  Id_Contacto VARCHAR(50) NULL,
  KEY xx_ekvo_cierre_caja_origen_day (Company, unidad_negocio, Fecha)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS bank_transaction_master (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Status SMALLINT NULL,
  Last_Status TEXT NULL,
  KEY bank_transaction_master_status (Status)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS bank_transaction_detail (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Bank_Transaction_Id VARCHAR(10) NULL,
  Bank_Account_Id VARCHAR(10) NULL,
  Deposit DECIMAL(19,4) NULL,
  WithDrawal DECIMAL(19,4) NULL,
  Line INT NULL,
  Beginning_Balance DECIMAL(19,4) NULL,
  Ending_Balance DECIMAL(19,4) NULL,
  DateTime DATETIME NULL,
  Status SMALLINT NULL,
  Record_Cancelled INT NULL,
  KEY bank_transaction_detail_transaction (Bank_Transaction_Id),
  KEY bank_transaction_detail_account (Bank_Account_Id, Record_Cancelled)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
-- Retention records loaded from a client's sheet: their free texts, the
-- company on every row of a record, and the company's counter of them.
ALTER TABLE sat_cfdi_retenciones_pagos_master ADD COLUMN IF NOT EXISTS Description VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS User_Field1 VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS User_Field2 VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS User_Field3 VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS User_Field4 VARCHAR(255) NULL;
ALTER TABLE sat_cfdi_retenciones_pagos_detail ADD COLUMN IF NOT EXISTS Company VARCHAR(10) NULL;
ALTER TABLE sat_cfdi_retenciones_pagos_retiros ADD COLUMN IF NOT EXISTS Company VARCHAR(10) NULL;
ALTER TABLE sat_cfdi_retenciones_pagos_retiros_detail ADD COLUMN IF NOT EXISTS Company VARCHAR(10) NULL;
ALTER TABLE next_numbers ADD COLUMN IF NOT EXISTS Sat_Cfdi_Retenciones_Pagos BIGINT NULL;

-- The CFDI INI text of a stamped invoice as it was before a client's file
-- first completed it.
ALTER TABLE electronic_invoice ADD COLUMN IF NOT EXISTS Source_Text_Cancel LONGTEXT NULL;
-- The staged batches of journal lines, and the Karrel, Quenlo and Brisko
-- clients' columns of the staged lines.
CREATE TABLE IF NOT EXISTS gl_journals_import_master (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Batch VARCHAR(255) NULL,
  Description VARCHAR(600) NULL,
  Company VARCHAR(10) NULL,
  KEY gl_journals_import_master_company (Company)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
ALTER TABLE gl_journals_import_detail
  ADD COLUMN IF NOT EXISTS xx_number VARCHAR(100) NULL,
  ADD COLUMN IF NOT EXISTS xx_taxpayer_id VARCHAR(40) NULL,
  ADD COLUMN IF NOT EXISTS status_process INT NULL,
  ADD COLUMN IF NOT EXISTS xx_vinculo VARCHAR(20) NULL,
  ADD COLUMN IF NOT EXISTS xx_moneda_original VARCHAR(10) NULL,
  ADD COLUMN IF NOT EXISTS xx_monto_pago_impuesto DECIMAL(18,4) NULL,
  ADD COLUMN IF NOT EXISTS xx_num_cheque VARCHAR(100) NULL,
  ADD COLUMN IF NOT EXISTS xx_monto_cheque DECIMAL(18,4) NULL,
  ADD COLUMN IF NOT EXISTS xx_tipo_pago VARCHAR(50) NULL,
  ADD COLUMN IF NOT EXISTS xx_cuenta_bancaria VARCHAR(100) NULL,
  ADD COLUMN IF NOT EXISTS xx_no_anticipo VARCHAR(50) NULL,
  ADD COLUMN IF NOT EXISTS xx_cancelado VARCHAR(20) NULL,
  ADD COLUMN IF NOT EXISTS xx_fecha_cheque DATE NULL,
  ADD COLUMN IF NOT EXISTS xx_fecha_aplicacion DATE NULL,
  ADD COLUMN IF NOT EXISTS Referencia VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS Link_UUID VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS Id_Batch VARCHAR(10) NULL,
  ADD COLUMN IF NOT EXISTS Nombre_Archivo VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS User_Field1 VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS User_Field2 VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS User_Field3 VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS User_Field4 VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS User_Field5 VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS User_Field6 VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS User_Field7 VARCHAR(255) NULL;
ALTER TABLE gl_journals_import_detail ADD INDEX IF NOT EXISTS gl_journals_import_detail_waiting (status_process);
ALTER TABLE electronic_invoice ADD INDEX IF NOT EXISTS electronic_invoice_folio (Company, Serie, Number);
ALTER TABLE gl_journals_import_detail ADD INDEX IF NOT EXISTS gl_journals_import_detail_number (Company, xx_taxpayer_id, xx_number);

-- The Ekvo client's account assignment of its journals: one row per company
-- and pawn line ("Alhajas", "Plata", "Varios", "Relojes", "Autos") with the
-- accounts of the operations journal's lines, and one per company for the
-- cash desk ("Caja"); an empty account gives a line without account.
CREATE TABLE IF NOT EXISTS xx_operacion_cuentas_contab (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  COMPANY VARCHAR(10) NULL,
  RAMO_PRENDARIO VARCHAR(20) NULL,
  LIQ_NOR_TOTAL TEXT NULL, LIQ_NOR_PAGOS_A_CUENTA TEXT NULL, LIQ_NOR_CAPITAL TEXT NULL,
  LIQ_NOR_RENDIMIENTO TEXT NULL, LIQ_NOR_IVA TEXT NULL, LIQ_EXT_TOTAL TEXT NULL,
  LIQ_EXT_PAGOS_A_CUENTA TEXT NULL, LIQ_EXT_CAPITAL TEXT NULL, LIQ_EXT_RENDIMIENTO TEXT NULL,
  LIQ_EXT_CARGO_EXT TEXT NULL, LIQ_EXT_IVA TEXT NULL, REF_NOR_TOTAL TEXT NULL,
  REF_NOR_PAGOS_A_CUENTA TEXT NULL, REF_NOR_RENDIMIENTO TEXT NULL, REF_NOR_IVA TEXT NULL,
  REF_NOR_IMPORTE_DEV TEXT NULL, REF_EXT_TOTAL TEXT NULL, REF_EXT_PAGOS_A_CUENTA TEXT NULL,
  REF_EXT_RENDIMIENTO TEXT NULL, REF_EXT_CARGO_EXT TEXT NULL, REF_EXT_IVA TEXT NULL,
  REF_EXT_IMPORTE_DEV TEXT NULL, REF_AUT_PAGOS_A_CUENTA TEXT NULL,
  REF_AUT_IMPORTE_DEV TEXT NULL, REF_AUT_RENDIMIENTO TEXT NULL, REF_AUT_IVA TEXT NULL,
  ABONOS_IMPORTE_CARGO TEXT NULL, ABONOS_IMPORTE_ABONO TEXT NULL, VENTAS_TOTAL TEXT NULL,
  VENTAS_CAPITAL TEXT NULL, VENTAS_COMISION TEXT NULL, VENTAS_IVA TEXT NULL,
  VENTAS_REMANENTE TEXT NULL, VENTAS_TOTAL_UN_DIA TEXT NULL, VENTAS_CAPITAL_UN_DIA TEXT NULL,
  VENTAS_COMISION_UN_DIA TEXT NULL, VENTAS_IVA_UN_DIA TEXT NULL,
  VENTAS_REMANENTE_UN_DIA TEXT NULL, REP_CONTRATO_TOTAL_CARGO TEXT NULL,
  REP_CONTRATO_TOTAL_ABONO TEXT NULL, EGRESOS_EMPENO_CARGO TEXT NULL,
  EGRESOS_EMPENO_ABONO TEXT NULL, EGRESOS_EMPENO_UN_DIA_CARGO TEXT NULL,
  EGRESOS_EMPENO_UN_DIA_ABONO TEXT NULL, EGRESOS_PAGO_REMANENTE_CARGO TEXT NULL,
  EGRESOS_PAGO_REMANENTE_ABONO TEXT NULL, EGRESOS_DEVOLUCIONES_CARGO TEXT NULL,
  EGRESOS_DEVOLUCIONES_ABONO TEXT NULL, AJUSTA_0_0x TEXT NULL, Fondo_operativo TEXT NULL,
  Certificados TEXT NULL, Iva_x_pagar TEXT NULL, Apartados_y_pagos_autos TEXT NULL,
  Apartados_y_pagos_nuevos_gps TEXT NULL, Comisiones TEXT NULL, CtaxCobrar TEXT NULL,
  Deposito TEXT NULL, Envios_dinero TEXT NULL, Faltante TEXT NULL,
  Iva_pendiente TEXT NULL, Labmet TEXT NULL, Merma TEXT NULL, Otros TEXT NULL,
  RESERVA TEXT NULL, Recargas TEXT NULL, Servicios TEXT NULL, Sobrante TEXT NULL,
  Telemedic TEXT NULL, Ventas TEXT NULL,
  KEY xx_operacion_cuentas_contab_line (COMPANY, RAMO_PRENDARIO)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
-- The branch's contact of the Ekvo journals' lines, and the journals' client
-- columns (the pawn line a journal is invoiced under and its invoicing marks;
-- the builders leave them unset, the invoicing steps write them).
ALTER TABLE business_units ADD COLUMN IF NOT EXISTS User_Field3 VARCHAR(255) NULL;
ALTER TABLE gl_journals_master ADD COLUMN IF NOT EXISTS xx_ramo VARCHAR(20) NULL,
  ADD COLUMN IF NOT EXISTS xx_factura_status SMALLINT NULL DEFAULT 0,
  ADD COLUMN IF NOT EXISTS xx_factura_id VARCHAR(10) NULL;
ALTER TABLE gl_journals_detail ADD COLUMN IF NOT EXISTS xx_factura_id VARCHAR(10) NULL,
  ADD COLUMN IF NOT EXISTS xx_factura_ramo VARCHAR(20) NULL,
  ADD COLUMN IF NOT EXISTS xx_factura_concepto VARCHAR(60) NULL,
  ADD COLUMN IF NOT EXISTS xx_factura_status SMALLINT NULL,
  ADD COLUMN IF NOT EXISTS detail_user_field6 VARCHAR(50) NULL;
ALTER TABLE gl_journals_detail ADD INDEX IF NOT EXISTS gl_journals_detail_invoicing (xx_factura_id, xx_factura_status);

-- The Ekvo client's journal-to-invoice check: one row per run, branch and
-- pawn line, the month's posted credits on the checked accounts against the
-- subtotal of the invoice filed for them; Last_Status empty when they agree.
CREATE TABLE IF NOT EXISTS inv_batch (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Year INT NULL,
  Month INT NULL,
  Description VARCHAR(255) NULL,
  Auxiliary_Id VARCHAR(50) NULL,
  Auxiliary_Description VARCHAR(255) NULL,
  JD_Sum DECIMAL(19,4) NULL,
  PSM_Sum DECIMAL(19,4) NULL,
  PSM_Id VARCHAR(10) NULL,
  Last_Status TEXT NULL,
  KEY inv_batch_month (Company, Year, Month)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
-- The Halvorin add-on: the client's file names registered by its folder
-- intake (one row per registration: a name is taken in once), and the
-- deployment's statements of its linking run (a whole read-only statement
-- per Description, answering the staged lines' Id and Company).
CREATE TABLE IF NOT EXISTS ftp_files (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  ftp_type VARCHAR(20) NULL,
  File_Name VARCHAR(255) NULL,
  File_Type VARCHAR(20) NULL,
  File_DateTime DATETIME NULL,
  Link_Id VARCHAR(10) NULL,
  KEY ftp_files_name (File_Name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS xx_process_files_config (
  Description VARCHAR(100) NOT NULL PRIMARY KEY,
  Config TEXT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The Halvorin staged lines' vendor (a contact's Id), the client's
-- reference and clearing document; a contact's supplier role (3: foreign).
ALTER TABLE gl_journals_import_detail ADD COLUMN IF NOT EXISTS xx_vendor VARCHAR(50) NULL;
ALTER TABLE gl_journals_import_detail ADD COLUMN IF NOT EXISTS xx_reference VARCHAR(100) NULL;
ALTER TABLE gl_journals_import_detail ADD COLUMN IF NOT EXISTS xx_clrngdoc VARCHAR(50) NULL;
ALTER TABLE contacts_legal_entities ADD COLUMN IF NOT EXISTS Role_Supplier_Creditor SMALLINT NULL;

-- The Halvorin client's CFDI reference lists ("EM" issued, "RE" received),
-- and every file a Halvorin load took in (by kind, company and content), so
-- that a file is loaded once.
CREATE TABLE IF NOT EXISTS xx_refcfdi (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Tipo VARCHAR(2) NULL,
  Serie VARCHAR(255) NULL,
  Folio VARCHAR(255) NULL,
  UUID VARCHAR(255) NULL,
  RfcEmisor VARCHAR(255) NULL,
  RfcReceptor VARCHAR(255) NULL,
  FechaHora DATETIME NULL,
  SubTotal DECIMAL(19,4) NULL,
  Descuento DECIMAL(19,4) NULL,
  ImpuestosRetenidos DECIMAL(19,4) NULL,
  ImpuestosTrasladados DECIMAL(19,4) NULL,
  Total DECIMAL(19,4) NULL,
  Moneda VARCHAR(255) NULL,
  ClaveCliente VARCHAR(255) NULL,
  ClaveVendor VARCHAR(255) NULL,
  Referencia VARCHAR(255) NULL,
  Status INT NULL,
  ArchivoOrigen VARCHAR(255) NULL,
  FechaProceso DATETIME NULL,
  KEY xx_refcfdi_file (ArchivoOrigen),
  KEY xx_refcfdi_uuid (Tipo, UUID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS xx_loaded_files (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Kind VARCHAR(50) NOT NULL,
  Company VARCHAR(10) NULL,
  File_Name VARCHAR(255) NULL,
  Sha256 CHAR(64) NOT NULL,
  Link_Id VARCHAR(10) NULL,
  Loaded_DateTime DATETIME NULL,
  KEY xx_loaded_files_content (Kind, Company, Sha256)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The Halvorin client's posting keys (Credito 0: a debit key; any other
-- value, Null too, credit); the staged lines' batch (gl_journals_import_master,
-- one per workbook) and the client's columns of the auxiliary; the CFDI's
-- period and the journals that referred to it (comma-separated).
CREATE TABLE IF NOT EXISTS xx_posting_keys (
  Company VARCHAR(10) NOT NULL,
  Id VARCHAR(20) NOT NULL,
  Credito SMALLINT NULL,
  PRIMARY KEY (Company, Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

ALTER TABLE gl_journals_import_detail ADD COLUMN IF NOT EXISTS Id_Batch VARCHAR(10) NULL;
ALTER TABLE gl_journals_import_detail ADD COLUMN IF NOT EXISTS xx_Clearing DATE NULL;
ALTER TABLE gl_journals_import_detail ADD COLUMN IF NOT EXISTS xx_Post_Key INT NULL;
ALTER TABLE gl_journals_import_detail ADD COLUMN IF NOT EXISTS xx_amountLCurr2 DECIMAL(18,4) NULL;
ALTER TABLE gl_journals_import_detail ADD COLUMN IF NOT EXISTS xx_LCur2 VARCHAR(10) NULL;
ALTER TABLE gl_journals_import_detail ADD COLUMN IF NOT EXISTS xx_TransactionCode VARCHAR(50) NULL;
ALTER TABLE gl_journals_import_detail ADD COLUMN IF NOT EXISTS xx_customer VARCHAR(50) NULL;
ALTER TABLE gl_journals_import_detail ADD COLUMN IF NOT EXISTS xx_assignment VARCHAR(100) NULL;
ALTER TABLE gl_journals_import_detail ADD COLUMN IF NOT EXISTS xx_tax VARCHAR(20) NULL;
ALTER TABLE gl_journals_import_detail ADD COLUMN IF NOT EXISTS xx_Curr VARCHAR(10) NULL;
ALTER TABLE gl_journals_import_detail ADD COLUMN IF NOT EXISTS xx_ExchangeGL VARCHAR(50) NULL;
ALTER TABLE gl_journals_import_detail ADD INDEX IF NOT EXISTS gl_journals_import_detail_batch (Id_Batch);
ALTER TABLE electronic_invoice ADD COLUMN IF NOT EXISTS xx_anio VARCHAR(4) NULL;
ALTER TABLE electronic_invoice ADD COLUMN IF NOT EXISTS xx_mes VARCHAR(2) NULL;
ALTER TABLE electronic_invoice ADD COLUMN IF NOT EXISTS xx_polizas TEXT NULL;
-- The client's marks on its accounts: "1" and "0" never link a line to its
-- CFDI, "1" and "1" only a credit line.
ALTER TABLE gl_accounts ADD COLUMN IF NOT EXISTS User_Field1 VARCHAR(255) NULL;
ALTER TABLE gl_accounts ADD COLUMN IF NOT EXISTS User_Field2 VARCHAR(255) NULL;

-- The Halvorin client's bank keys and the tax authority's code of each
-- bank; its contacts' customer code, bank key and foreign-invoice mark, and
-- the contact's customer role.
CREATE TABLE IF NOT EXISTS xx_bank_key (
  Company VARCHAR(10) NOT NULL,
  Bank_key BIGINT NOT NULL,
  Sat_code BIGINT NULL,
  PRIMARY KEY (Company, Bank_key)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
ALTER TABLE contacts_legal_entities ADD COLUMN IF NOT EXISTS Role_Customer_Debtor SMALLINT NULL;
ALTER TABLE contacts_legal_entities ADD COLUMN IF NOT EXISTS xx_customer VARCHAR(50) NULL;
ALTER TABLE contacts_legal_entities ADD COLUMN IF NOT EXISTS xx_bank_key BIGINT NULL;
ALTER TABLE contacts_legal_entities ADD COLUMN IF NOT EXISTS xx_foreign_invoice SMALLINT NULL;

-- A CFDI's free user fields (the Halvorin client's addenda kind and its
-- document element's attributes).
ALTER TABLE electronic_invoice ADD COLUMN IF NOT EXISTS User_Field1 VARCHAR(255) NULL;
ALTER TABLE electronic_invoice ADD COLUMN IF NOT EXISTS User_Field2 VARCHAR(255) NULL;
ALTER TABLE electronic_invoice ADD COLUMN IF NOT EXISTS User_Field3 VARCHAR(255) NULL;
ALTER TABLE electronic_invoice ADD COLUMN IF NOT EXISTS User_Field4 VARCHAR(255) NULL;
ALTER TABLE electronic_invoice ADD COLUMN IF NOT EXISTS User_Field5 VARCHAR(255) NULL;
ALTER TABLE electronic_invoice ADD COLUMN IF NOT EXISTS User_Field6 VARCHAR(255) NULL;
ALTER TABLE electronic_invoice ADD COLUMN IF NOT EXISTS User_Field7 VARCHAR(255) NULL;

-- The Halvorin client's CFDI linked to the staged journals that booked them
-- (one row per CFDI, journal and, above 0, concept line; the rule's label),
-- and the last link's reference, rule and vendor stamped on the journal's
-- lines.
CREATE TABLE IF NOT EXISTS xx_cfdi_link_gl_journals_import (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  UUID VARCHAR(40) NULL,
  FechaHora_Cfdi DATETIME NULL,
  Ln INT NOT NULL DEFAULT 0,
  NumUnidenPol VARCHAR(50) NULL,
  NumUnidenPol_Fecha DATETIME NULL,
  Regla_Vinculacion VARCHAR(20) NULL,
  Referencia VARCHAR(255) NULL,
  FechaHora_Vinculacion DATETIME NULL,
  KEY xx_cfdi_link_gl_journals_import_link (UUID, NumUnidenPol)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
ALTER TABLE gl_journals_import_detail ADD COLUMN IF NOT EXISTS User_Field1 VARCHAR(255) NULL;
ALTER TABLE gl_journals_import_detail ADD COLUMN IF NOT EXISTS User_Field2 VARCHAR(255) NULL;
ALTER TABLE gl_journals_import_detail ADD COLUMN IF NOT EXISTS User_Field3 VARCHAR(255) NULL;
ALTER TABLE gl_journals_import_detail ADD INDEX IF NOT EXISTS gl_journals_import_detail_reference (Company, xx_reference);
-- A received CFDI's journal is searched among its vendor's lines of the
-- company by a reference equal to theirs or standing inside it (the
-- reference is tested in the index before a line is read).
ALTER TABLE gl_journals_import_detail ADD INDEX IF NOT EXISTS gl_journals_import_detail_vendor (Company, xx_vendor, xx_reference);
-- Why the Halvorin add-on could not complete a staged line.
ALTER TABLE gl_journals_import_detail ADD COLUMN IF NOT EXISTS xx_Observaciones VARCHAR(255) NULL;

-- The request that marked a CFDI cancelled from the Halvorin client's
-- cancellation texts, and the request that last carried a CFDI to a staged
-- line from the client's collections.
ALTER TABLE electronic_invoice ADD COLUMN IF NOT EXISTS Cancel_User_Id VARCHAR(10) NULL;
ALTER TABLE gl_journals_import_detail ADD COLUMN IF NOT EXISTS Process_Id VARCHAR(10) NULL;
-- The Halvorin client's staged journals into the ledger: the master a
-- staged line's journal was given by the master pass, and the client's
-- transaction code on the journal line.
ALTER TABLE gl_journals_import_detail ADD COLUMN IF NOT EXISTS Id_Journal VARCHAR(10) NULL;
ALTER TABLE gl_journals_import_detail ADD INDEX IF NOT EXISTS gl_journals_import_detail_master (Id_Journal);
ALTER TABLE gl_journals_detail ADD COLUMN IF NOT EXISTS Detail_User_Field1 VARCHAR(255) NULL;
-- The Ekvo client's classification of its CFDI lines (addons/ekvo).
ALTER TABLE electronic_invoice_detail
  ADD COLUMN IF NOT EXISTS xx_ramo VARCHAR(50) NULL,
  ADD COLUMN IF NOT EXISTS xx_ramo2 VARCHAR(50) NULL,
  ADD COLUMN IF NOT EXISTS xx_clasificacion VARCHAR(50) NULL,
  ADD COLUMN IF NOT EXISTS xx_operacion_diaria_id VARCHAR(10) NULL,
  ADD COLUMN IF NOT EXISTS xx_capital DECIMAL(19,4) NULL,
  ADD COLUMN IF NOT EXISTS xx_comision DECIMAL(19,4) NULL,
  ADD COLUMN IF NOT EXISTS xx_interes DECIMAL(19,4) NULL,
  ADD COLUMN IF NOT EXISTS xx_remanente DECIMAL(19,4) NULL,
  ADD COLUMN IF NOT EXISTS xx_iva DECIMAL(19,4) NULL,
  ADD COLUMN IF NOT EXISTS xx_apartados_liquidados DECIMAL(19,4) NULL,
  ADD COLUMN IF NOT EXISTS xx_capital_fundicion DECIMAL(19,4) NULL,
  ADD COLUMN IF NOT EXISTS xx_comision_fundicion DECIMAL(19,4) NULL,
  ADD COLUMN IF NOT EXISTS xx_interes_fundicion DECIMAL(19,4) NULL,
  ADD COLUMN IF NOT EXISTS xx_remanente_fundicion DECIMAL(19,4) NULL,
  ADD COLUMN IF NOT EXISTS xx_iva_fundicion DECIMAL(19,4) NULL,
  ADD COLUMN IF NOT EXISTS xx_capital_fundicion_un_dia DECIMAL(19,4) NULL,
  ADD COLUMN IF NOT EXISTS xx_comision_fundicion_un_dia DECIMAL(19,4) NULL,
  ADD COLUMN IF NOT EXISTS xx_interes_fundicion_un_dia DECIMAL(19,4) NULL,
  ADD COLUMN IF NOT EXISTS xx_remanente_fundicion_un_dia DECIMAL(19,4) NULL,
  ADD COLUMN IF NOT EXISTS xx_iva_fundicion_un_dia DECIMAL(19,4) NULL;
-- A sales document's CFDI found by its source.
ALTER TABLE electronic_invoice ADD KEY IF NOT EXISTS electronic_invoice_source (Source_Id);
