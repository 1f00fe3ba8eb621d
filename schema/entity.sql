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
  Tax_Id VARCHAR(20) NULL,
  Config_File LONGTEXT NULL,
  -- The company's fiscal address and tax regime as its CFDI carry them; the
  -- SAT_CCE_ columns hold the catalogue keys of the foreign-trade complement
  -- (colony, locality, municipality, state).
  Street VARCHAR(255) NULL,
  External_Number VARCHAR(50) NULL,
  Internal_Number VARCHAR(50) NULL,
  District VARCHAR(255) NULL,
  Place VARCHAR(255) NULL,
  Reference VARCHAR(255) NULL,
  Town VARCHAR(255) NULL,
  State VARCHAR(255) NULL,
  Country VARCHAR(100) NULL,
  Zip_Code VARCHAR(10) NULL,
  SAT_RegimenFiscal_Id VARCHAR(10) NULL,
  -- The tax regime as CFDI 3.2 and CFD 2.2 documents name it in words.
  Tax_Regimen VARCHAR(255) NULL,
  SAT_CCE_Colonia VARCHAR(10) NULL,
  SAT_CCE_Localidad VARCHAR(10) NULL,
  SAT_CCE_Municipio VARCHAR(10) NULL,
  SAT_CCE_Estado VARCHAR(10) NULL,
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
  Report_Ret_Id VARCHAR(10) NULL,
  -- The currency the company's ledger is also kept in (currencies.Id).
  GL_Reporting_Currency_Id VARCHAR(10) NULL,
  -- The company's ledger (gl_ledgers.Id).
  GL_Ledger_Id VARCHAR(10) NULL,
  -- The employer in the payroll CFDI: its CURP (a person's), its
  -- social-security employer record and working-risk class.
  Curp VARCHAR(18) NULL,
  Payroll_Employer_Record VARCHAR(20) NULL,
  Payroll_Employer_Working_Risk INT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- What the destructive utilities commands did (Clear-Balance,
-- DeleteJETransactions, CopyJournals, Clean-TaxId, Process-On/Off and the
-- rate commands): the request (process has no user column: its Id, Company
-- and Request_DateTime say who), the entity and the server's Number, the
-- keyword and its parameters, the rows changed per table, the answer, and
-- when it started and ended. Written with the command's outcome, or after
-- its rollback when it was refused or failed.
CREATE TABLE utilities_log (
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
  -- A received CFDI's row keeps the inbox file's name here (up to 255).
  Unique_Id VARCHAR(255) NULL,
  Type_Code VARCHAR(20) NULL,
  Source_Type VARCHAR(20) NULL,
  Source_Id VARCHAR(10) NULL,
  Source_Text LONGTEXT NULL,
  -- The CFDI INI text as it was before a client's file first completed it.
  Source_Text_Cancel LONGTEXT NULL,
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
  -- What is still due after a stored stamp (written with the stamp, so a
  -- run that ends before it is done leaves it for the next run): 1 the
  -- delivery and the steps after it, 2 delivered (or its failure recorded),
  -- the source status and the tax detail (also a refusal's source status),
  -- 3 the stamp stored alone: the row's columns from its INI text, then the
  -- delivery and the steps after it; Null or 0 nothing
  -- (process/emission/KVX.Status.ElectronicInvoice.h).
  Delivery_Due SMALLINT NULL,
  -- The document's payment method (PUE, PPD), stated in its payments.
  MetodoPago VARCHAR(5) NULL,
  -- The stored CFDI's contents as plain columns, written by TProcessCFDIs
  -- (never by the emission): its form of payment and the sums of the
  -- document's own taxes by the tax authority's codes.
  FormaPago VARCHAR(5) NULL,
  Impuestos_Traslado_IVA DECIMAL(19,4) NULL,
  Impuestos_Traslado_IEPS DECIMAL(19,4) NULL,
  Impuestos_Retencion_IVA DECIMAL(19,4) NULL,
  Impuestos_Retencion_ISR DECIMAL(19,4) NULL,
  -- The complements found in the CFDI, each tag beginning with "|"
  -- ("|ecc11", "|nom12"); Null when none.
  Sat_Complemento VARCHAR(255) NULL,
  -- The mark of the re-runs over stored CFDI: 0 idle or done, 9 failed, 50
  -- worked by a bulk re-run, 60 waiting for the fuel re-run.
  Status_Process INT NULL,
  -- A received CFDI's check result as JSON (overall status, counts and one
  -- entry per check), and the attachments row of the PDF linked to it.
  Validation LONGTEXT NULL,
  Attachment_PDF_Id VARCHAR(10) NULL,
  -- The printed retention document, kept with its row when the entity's
  -- [ProcessCfdiRetentionsPaymentsEmission] AddPDF_to_DB is on.
  PDF LONGBLOB NULL,
  KEY electronic_invoice_queue (Status, Type_Code),
  KEY electronic_invoice_delivery_due (Delivery_Due),
  -- A document is found by its company and UUID (a received one is checked
  -- against every stored one before it goes in).
  KEY electronic_invoice_uuid (Company, UUID),
  -- An outside ledger's line names its CFDI by its series and folio.
  KEY electronic_invoice_folio (Company, Serie, Number),
  -- A sales document's CFDI found by its source (the Ekvo operations' links).
  KEY electronic_invoice_source (Source_Id),
  -- One row per queued document: two sources queuing one document at once
  -- find each other here.
  UNIQUE KEY electronic_invoice_unique (Company, Unique_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The companies' seal certificates: the company that seals with it, the
-- certificate (DER in Base64), its number and validity, and the private key
-- in its XML form, Base64, stored scrambled (one writer:
-- process/emission/KVX.CertificateRow.h).
CREATE TABLE certificates (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Number VARCHAR(20) NULL,
  Company VARCHAR(10) NULL,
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
  Last_Status TEXT NULL,
  -- The document as the front end leaves it: SI sales invoice, SC credit
  -- note, ST transfer (Type_Code); its series and folio, parties, SAT keys,
  -- totals (in the document's currency), free texts, retail and delivery
  -- data.
  Business_Unit_Id VARCHAR(10) NULL,
  Customer_Supplier_Contact_Legal_Entity_Id VARCHAR(10) NULL,
  Type_Code VARCHAR(10) NULL,
  Number BIGINT NULL,
  Serie VARCHAR(25) NULL,
  Serie_Folio VARCHAR(60) NULL,
  DateTime DATETIME NULL,
  SAT_FormaPago_Id VARCHAR(10) NULL,
  SAT_MetodoPago_Id VARCHAR(10) NULL,
  SAT_UsoCFDI_Id VARCHAR(10) NULL,
  SAT_TipoRelacion_Id VARCHAR(10) NULL,
  Payment_Conditions VARCHAR(255) NULL,
  Currency_Id VARCHAR(10) NULL,
  Currency_Exchange DECIMAL(19,4) NULL,
  Total_Subtotal DECIMAL(19,4) NULL,
  Total_Discount DECIMAL(19,4) NULL,
  Total_Amount DECIMAL(19,4) NULL,
  Description VARCHAR(255) NULL,
  Our_reference VARCHAR(100) NULL,
  Your_reference VARCHAR(100) NULL,
  Ordered_By VARCHAR(100) NULL,
  email VARCHAR(255) NULL,
  Tax_Id VARCHAR(20) NULL,
  Name VARCHAR(255) NULL,
  Notes TEXT NULL,
  User_Field1 VARCHAR(255) NULL,
  User_Field2 VARCHAR(255) NULL,
  User_Field3 VARCHAR(255) NULL,
  User_Field4 VARCHAR(255) NULL,
  User_Field5 VARCHAR(255) NULL,
  User_Field6 VARCHAR(255) NULL,
  User_Field7 VARCHAR(255) NULL,
  User_Field8 VARCHAR(255) NULL,
  User_Field9 VARCHAR(255) NULL,
  User_Field10 VARCHAR(255) NULL,
  -- The document's first group code (group_codes.Id).
  User_Group_Code1 VARCHAR(50) NULL,
  Order_Number_Retailer VARCHAR(50) NULL,
  Order_Date_Retailer DATETIME NULL,
  Receipt_of_Invoice_Number_Retailer VARCHAR(50) NULL,
  Receipt_of_Invoice_Date_Retailer DATETIME NULL,
  GLN_Customer_Retailer VARCHAR(50) NULL,
  Department_Number_Retailer VARCHAR(50) NULL,
  GLN_Provider_Retailer VARCHAR(50) NULL,
  Provider_Number_Retailer VARCHAR(50) NULL,
  Discount_Percentage DECIMAL(19,6) NULL,
  Delivery_Name VARCHAR(255) NULL,
  Delivery_Contact VARCHAR(255) NULL,
  Delivery_eMail VARCHAR(255) NULL,
  Delivery_Phone1 VARCHAR(50) NULL,
  Delivery_Notes TEXT NULL,
  Delivery_Street VARCHAR(255) NULL,
  Delivery_External_Number VARCHAR(50) NULL,
  Delivery_Internal_Number VARCHAR(50) NULL,
  Delivery_District VARCHAR(255) NULL,
  Delivery_Place VARCHAR(255) NULL,
  Delivery_Reference VARCHAR(255) NULL,
  Delivery_Town VARCHAR(255) NULL,
  Delivery_State VARCHAR(255) NULL,
  Delivery_Country VARCHAR(100) NULL,
  Delivery_ZipCode VARCHAR(10) NULL,
  -- Whether the invoice is paid off and its last payment's date (the
  -- exchange differences read them); User_Field10 keeps the rate a
  -- correction replaced.
  Treasury_Paid_Off TINYINT(1) NULL,
  Treasury_paid_last_date DATETIME NULL,
  -- The warehouse the document's stock moves in (purchase and sales orders,
  -- receptions, shipments).
  Warehouse_Id VARCHAR(50) NULL,
  -- The series the folio is drawn from (series.Id) and the document's
  -- project; the approval that released it.
  Serie_Id VARCHAR(10) NULL,
  Project_Id VARCHAR(50) NULL,
  Approve_User_Id VARCHAR(10) NULL,
  Approve_DateTime DATETIME NULL,
  Cancel_DateTime DATETIME NULL,
  Cancel_User_Id VARCHAR(10) NULL,
  -- Paid on the spot (Treasury_Paid 1): the payment data that becomes the
  -- document's collection or payment record (treasury_master, Status 10);
  -- Treasury_Amount 0 stands for the whole Total_Amount.
  Treasury_Paid TINYINT(1) NULL,
  Treasury_Center_Id VARCHAR(10) NULL,
  Treasury_Type VARCHAR(10) NULL,
  Treasury_Check_Number VARCHAR(50) NULL,
  Treasury_Source_Bank_Id VARCHAR(10) NULL,
  Treasury_Source_Bank_Account VARCHAR(50) NULL,
  Treasury_Source_Our_Account_Id VARCHAR(10) NULL,
  Treasury_Date DATETIME NULL,
  Treasury_Amount DECIMAL(19,4) NULL,
  Treasury_Beneficiary VARCHAR(255) NULL,
  Treasury_Beneficiary_Tax_Id VARCHAR(20) NULL,
  Treasury_Beneficiary_Bank_Id VARCHAR(10) NULL,
  Treasury_Beneficiary_Bank_Account VARCHAR(50) NULL,
  -- A document made from a received CFDI: its tax totals, ledger account,
  -- cost center (the project is Project_Id above), and a CFDI 3.2's payment
  -- method, form, account and discount reason as written.
  Total_Tax_Sales DECIMAL(19,4) NULL,
  Total_Tax_Retentions DECIMAL(19,4) NULL,
  -- The same totals by tax, summed from the lines' tax slots by their tax's
  -- type ("PSI-CALC-IVA-IEPS-ISR" of the utilities queue).
  Total_Tax_Sales_IVA DECIMAL(19,4) NULL,
  Total_Tax_Sales_IEPS DECIMAL(19,4) NULL,
  Total_Tax_Retentions_IVA DECIMAL(19,4) NULL,
  Total_Tax_Retentions_ISR DECIMAL(19,4) NULL,
  GL_Account_Receivable_Payable_Id VARCHAR(50) NULL,
  Cost_Center_Id VARCHAR(50) NULL,
  Payment_Method VARCHAR(100) NULL,
  Payment_Form VARCHAR(255) NULL,
  Payment_Account_Number VARCHAR(100) NULL,
  Discount_Reason VARCHAR(255) NULL,
  -- What the treasury's posted payments and collections pay of the document
  -- (in its currency; recomputed from their lines), and a user's own mark
  -- that it is paid off whatever that amount.
  Treasury_Paid_Payments DECIMAL(19,4) NULL,
  Treasury_Paid_Off_User_Overwrite TINYINT(1) NULL,
  -- The work mark of the paid amounts' recomputation ("APPLY-PP-PI" of the
  -- utilities queue): 11 a document, 13 a credit note waiting, 70 done, 9
  -- failed (TPaidAmountMark).
  Status_Process INT NULL,
  -- 1 when the sales process's last CFDI request of the document was a
  -- request only (status 14, the document finished at it); 0 for one made
  -- from 10 (journal and collection record next). A stamp that reaches the
  -- document refused (9) gives it back to what that request left it at.
  Cfdi_Request_Only TINYINT(1) NULL,
  KEY purchases_sales_master_number (Company, Type_Code, Number),
  KEY purchases_sales_master_status_process (Company, Status_Process),
  -- A document made from a document INI text: its unique id (idUnico, else
  -- Serie-Folio; one document per company, type and unique id), the total
  -- the text gave and its source ("In133"). A total other than 0 also
  -- means the lines keep their item rate when recomputed. A document made
  -- from a received CFDI of a queued request: the request's Process_Type
  -- ("CFDIZ2PS", "TrPayReq") as its source and the request's Id, "/" and
  -- the CFDI's UUID as its unique id (how the request knows it again).
  Unique_Id VARCHAR(255) NULL,
  Ext_Source_Total DECIMAL(19,4) NULL,
  Ext_Source_Type VARCHAR(10) NULL,
  KEY purchases_sales_master_unique (Company, Type_Code, Unique_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- A company's document series: Next_Number holds the last folio given
-- (raised under the row's lock, with the document that takes it).
CREATE TABLE series (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Serie VARCHAR(25) NULL,
  Description VARCHAR(255) NULL,
  Next_Number BIGINT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The lines of a sales or purchase document, in the document's currency:
-- up to three transferred taxes (Tax_Sales1..3) and two retained ones
-- (Tax_Retention1..2), each with its base, SAT code, factor type, rate (a
-- fraction, 0.160000) and amount.
CREATE TABLE purchases_sales_detail (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Purchases_Sales_Id VARCHAR(10) NULL,
  Line INT NULL,
  Item_Id VARCHAR(10) NULL,
  SAT_ClaveProdServ VARCHAR(10) NULL,
  Identification VARCHAR(100) NULL,
  Quantity DECIMAL(19,6) NULL,
  SAT_ClaveUnidad VARCHAR(10) NULL,
  Description TEXT NULL,
  Detail_Notes TEXT NULL,
  Document_Unit_Cost_Price DECIMAL(19,6) NULL,
  Document_Subtotal DECIMAL(19,4) NULL,
  Document_Discount_Amount DECIMAL(19,4) NULL,
  Customs_Declaration VARCHAR(50) NULL,
  Barcode_Retailer VARCHAR(50) NULL,
  SKU_Retailer VARCHAR(50) NULL,
  SAT_CuentaPredial_Numero VARCHAR(150) NULL,
  Detail_User_Field1 VARCHAR(255) NULL,
  Detail_User_Field2 VARCHAR(255) NULL,
  Detail_User_Field3 VARCHAR(255) NULL,
  Detail_User_Field4 VARCHAR(255) NULL,
  Detail_User_Field5 VARCHAR(255) NULL,
  Detail_User_Field6 VARCHAR(255) NULL,
  Document_Tax_Sales1_Base DECIMAL(19,4) NULL,
  Document_Tax_Sales1_Impuestos VARCHAR(5) NULL,
  Document_Tax_Sales1_TipoFactor VARCHAR(10) NULL,
  Document_Tax_Sales1_Percentage DECIMAL(19,6) NULL,
  Document_Tax_Sales1_Amount DECIMAL(19,4) NULL,
  Document_Tax_Sales2_Base DECIMAL(19,4) NULL,
  Document_Tax_Sales2_Impuestos VARCHAR(5) NULL,
  Document_Tax_Sales2_TipoFactor VARCHAR(10) NULL,
  Document_Tax_Sales2_Percentage DECIMAL(19,6) NULL,
  Document_Tax_Sales2_Amount DECIMAL(19,4) NULL,
  Document_Tax_Sales3_Base DECIMAL(19,4) NULL,
  Document_Tax_Sales3_Impuestos VARCHAR(5) NULL,
  Document_Tax_Sales3_TipoFactor VARCHAR(10) NULL,
  Document_Tax_Sales3_Percentage DECIMAL(19,6) NULL,
  Document_Tax_Sales3_Amount DECIMAL(19,4) NULL,
  Document_Tax_Retention1_Base DECIMAL(19,4) NULL,
  Document_Tax_Retention1_Impuestos VARCHAR(5) NULL,
  Document_Tax_Retention1_TipoFactor VARCHAR(10) NULL,
  Document_Tax_Retention1_Percentage DECIMAL(19,6) NULL,
  Document_Tax_Retention1_Amount DECIMAL(19,4) NULL,
  Document_Tax_Retention2_Base DECIMAL(19,4) NULL,
  Document_Tax_Retention2_Impuestos VARCHAR(5) NULL,
  Document_Tax_Retention2_TipoFactor VARCHAR(10) NULL,
  Document_Tax_Retention2_Percentage DECIMAL(19,6) NULL,
  Document_Tax_Retention2_Amount DECIMAL(19,4) NULL,
  -- Stock: the line's batch, the rate of its currency to the local one (0 or
  -- Null: 1) and the line of an earlier document it was made from.
  Stock_Batch VARCHAR(50) NULL,
  BaseItem_Currency_Exchange DECIMAL(19,4) NULL,
  Purchases_Detail_Source_Id VARCHAR(10) NULL,
  -- A line made from a received CFDI: its company, currency, prices, tax ids
  -- and totals, auxiliaries, and the electronic_invoice row it came from
  -- (SAT_Cfdi_Id, with that row's UUID, total and counterpart RFC).
  Company VARCHAR(10) NULL,
  -- A CFDI concept's Unidad (up to 20 characters) or the unit's id.
  Measure_Id VARCHAR(20) NULL,
  BaseItem_Currency_Id VARCHAR(10) NULL,
  BaseItem_Unit_Cost_Price DECIMAL(19,6) NULL,
  Local_Unit_Cost_Price DECIMAL(19,6) NULL,
  Document_Total_Amount DECIMAL(19,4) NULL,
  Document_Tax_Sales1_Id VARCHAR(50) NULL,
  Document_Tax_Sales2_Id VARCHAR(50) NULL,
  Document_Tax_Sales3_Id VARCHAR(50) NULL,
  Document_Tax_Retention1_Id VARCHAR(50) NULL,
  Document_Tax_Retention2_Id VARCHAR(50) NULL,
  Document_Tax_Sales_Total DECIMAL(19,4) NULL,
  Document_Tax_Retentions_Total DECIMAL(19,4) NULL,
  Auxiliary_Account_Id VARCHAR(50) NULL,
  Auxiliary_Contact_Id VARCHAR(50) NULL,
  Auxiliary_Business_Unit_Id VARCHAR(50) NULL,
  Auxiliary_Project_Id VARCHAR(50) NULL,
  Auxiliary_Cost_Center_Id VARCHAR(50) NULL,
  SAT_Cfdi_Id VARCHAR(10) NULL,
  SAT_Cfdi_UUID VARCHAR(40) NULL,
  SAT_Cfdi_Amount DECIMAL(19,4) NULL,
  SAT_Cfdi_TaxId VARCHAR(13) NULL,
  -- What the inventory assignment and the shipment's re-pricing read and
  -- write on the line.
  Customs VARCHAR(100) NULL,
  Customs_Declaration_Date DATETIME NULL,
  Inventory_Stock_Id VARCHAR(10) NULL,
  Detail_User_Group_Code1 VARCHAR(50) NULL,
  Detail_User_Group_Code2 VARCHAR(50) NULL,
  Detail_User_Group_Code3 VARCHAR(50) NULL,
  Detail_User_Group_Code4 VARCHAR(50) NULL,
  Detail_User_Group_Code5 VARCHAR(50) NULL,
  Detail_User_Group_Code6 VARCHAR(50) NULL,
  Quantity2 DECIMAL(19,6) NULL,
  KEY purchases_sales_detail_cfdi (SAT_Cfdi_Id),
  KEY purchases_sales_detail_document (Purchases_Sales_Id, Line)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The CFDI a sales document relates to (its electronic_invoice rows), with
-- the relation type of the document's SAT_TipoRelacion_Id.
CREATE TABLE purchases_sales_master_sat_cfdirelacionados (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  purchases_sales_Id VARCHAR(10) NULL,
  electronic_invoice_id VARCHAR(10) NULL,
  KEY purchases_sales_master_sat_cfdirelacionados_document (purchases_sales_Id),
  Company VARCHAR(10) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The complements of a sales document, filled outside the server: one row
-- per document (switches cceActivo, ineActivo, ccpctActivo, clfActivo: 1
-- on) and one per line.
CREATE TABLE purchases_sales_master_sat_complementos (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Purchases_Sales_Id VARCHAR(10) NULL,
  cceActivo INT NULL,
  ineActivo INT NULL,
  ccpctActivo INT NULL,
  clfActivo INT NULL,
  cce_TipoOperacion VARCHAR(255) NULL,
  cce_ClaveDePedimento VARCHAR(255) NULL,
  cce_CertificadoOrigen VARCHAR(255) NULL,
  cce_NumCertificadoOrigen VARCHAR(255) NULL,
  cce_NumeroExportadorConfiable VARCHAR(255) NULL,
  cce_Incoterm VARCHAR(255) NULL,
  cce_Subdivision VARCHAR(255) NULL,
  cce_Observaciones VARCHAR(255) NULL,
  cce_TotalUSD VARCHAR(255) NULL,
  cceEmisor_Curp VARCHAR(255) NULL,
  cceReceptor_NumRegIdTrib VARCHAR(255) NULL,
  cceDestinatario_NumRegIdTrib VARCHAR(255) NULL,
  cceDestinatario_Nombre VARCHAR(255) NULL,
  cceDomicilio_Calle VARCHAR(255) NULL,
  cceDomicilio_NumeroExterior VARCHAR(255) NULL,
  cceDomicilio_NumeroInterior VARCHAR(255) NULL,
  cceDomicilio_Colonia VARCHAR(255) NULL,
  cceDomicilio_Localidad VARCHAR(255) NULL,
  cceDomicilio_Referencia VARCHAR(255) NULL,
  cceDomicilio_Municipio VARCHAR(255) NULL,
  cceDomicilio_Estado VARCHAR(255) NULL,
  cceDomicilio_Pais VARCHAR(255) NULL,
  cceDomicilio_CodigoPostal VARCHAR(255) NULL,
  ine_TipoProceso VARCHAR(255) NULL,
  ine_TipoComite VARCHAR(255) NULL,
  ineEntidad_ClaveEntidad VARCHAR(255) NULL,
  ineEntidad_Ambito VARCHAR(255) NULL,
  ccpctRfc VARCHAR(255) NULL,
  ccpctNombre VARCHAR(255) NULL,
  ccpctInformacionFiscalTerceroCalle VARCHAR(255) NULL,
  ccpctInformacionFiscalTerceronoExterior VARCHAR(255) NULL,
  ccpctInformacionFiscalTerceronoInterior VARCHAR(255) NULL,
  ccpctInformacionFiscalTerceroColonia VARCHAR(255) NULL,
  ccpctInformacionFiscalTerceroLocalidad VARCHAR(255) NULL,
  ccpctInformacionFiscalTerceroReferencia VARCHAR(255) NULL,
  ccpctInformacionFiscalTerceroMunicipio VARCHAR(255) NULL,
  ccpctInformacionFiscalTerceroEstado VARCHAR(255) NULL,
  ccpctInformacionFiscalTerceroPais VARCHAR(255) NULL,
  ccpctInformacionFiscalTerceroCodigoPostal VARCHAR(255) NULL,
  ccpctRetencion1Impuesto VARCHAR(255) NULL,
  ccpctRetencion2Impuesto VARCHAR(255) NULL,
  ccpctTraslado1Impuesto VARCHAR(255) NULL,
  ccpctTraslado2Impuesto VARCHAR(255) NULL,
  ccpctTraslado3Impuesto VARCHAR(255) NULL,
  clfdisposicionFiscal1 VARCHAR(255) NULL,
  clfnorma1 VARCHAR(255) NULL,
  cce_TipoCambioUSD DECIMAL(19,6) NULL,
  ine_IdContabilidad INT NULL,
  ineEntidadContabilidad_IdContabilidad INT NULL,
  ccpctRetencion1Importe DECIMAL(19,4) NULL,
  ccpctRetencion2Importe DECIMAL(19,4) NULL,
  ccpctTraslado1Tasa DECIMAL(19,4) NULL,
  ccpctTraslado2Tasa DECIMAL(19,4) NULL,
  ccpctTraslado3Tasa DECIMAL(19,4) NULL,
  ccpctTraslado1Importe DECIMAL(19,4) NULL,
  ccpctTraslado2Importe DECIMAL(19,4) NULL,
  ccpctTraslado3Importe DECIMAL(19,4) NULL,
  clftextoLeyenda1 TEXT NULL,
  KEY purchases_sales_master_sat_complementos_document (Purchases_Sales_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE purchases_sales_detail_sat_complementos (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Purchases_Sales_Detail_Id VARCHAR(10) NULL,
  cceMercancias_NoIdentificacion VARCHAR(255) NULL,
  cceMercancias_FraccionArancelaria VARCHAR(255) NULL,
  cceMercancias_UnidadAduana VARCHAR(255) NULL,
  ccpctInformacionAduaneraNumero VARCHAR(255) NULL,
  ccpctInformacionAduaneraAduana VARCHAR(255) NULL,
  ccpctParteUnidad VARCHAR(255) NULL,
  ccpctParteNoIdentificacion VARCHAR(255) NULL,
  ccpctParteDescripcion VARCHAR(255) NULL,
  ccpctParteInformacionAduaneraNumero VARCHAR(255) NULL,
  ccpctParteInformacionAduaneraAduana VARCHAR(255) NULL,
  ccpctCuentaPredial VARCHAR(255) NULL,
  cceMercancias_CantidadAduana DECIMAL(19,4) NULL,
  cceMercancias_ValorUnitarioAduana DECIMAL(19,4) NULL,
  cceMercancias_ValorDolares DECIMAL(19,4) NULL,
  ccpctParteCantidad DECIMAL(19,4) NULL,
  ccpctParteValorUnitario DECIMAL(19,4) NULL,
  ccpctParteImporte DECIMAL(19,4) NULL,
  ccpctInformacionAduanerafecha DATE NULL,
  ccpctParteInformacionAduaneraFecha DATE NULL,
  KEY purchases_sales_detail_sat_complementos_line (Purchases_Sales_Detail_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE measurements (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Description VARCHAR(100) NULL,
  SAT_ClaveUnidad_Id VARCHAR(10) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Items: number, description, unit and default taxes as documents read
-- them; as the inventory reads and costs them, Inventory_Kardex_Type 1
-- keeps a kardex per batch, 2 per serial number, 3 per batch and serial,
-- anything else per warehouse and item; Inventory_Control "NOTINV" marks an
-- item kept out of inventory.
CREATE TABLE items (
  Id VARCHAR(50) NOT NULL PRIMARY KEY,
  -- The company whose item it is, and the tax authority's product key of
  -- the item (a client's CFDI concepts take it by item number).
  Company VARCHAR(10) NULL,
  Item_Number VARCHAR(50) NULL,
  Description VARCHAR(255) NULL,
  SAT_ClaveProdServ_Id VARCHAR(20) NULL,
  Measurement_Id VARCHAR(10) NULL,
  Tax_Sales1_Id VARCHAR(10) NULL,
  Tax_Sales2_Id VARCHAR(10) NULL,
  Tax_Retention1_Id VARCHAR(10) NULL,
  Tax_Retention2_Id VARCHAR(10) NULL,
  Inventory_Kardex_Type INT NULL,
  Inventory_Control VARCHAR(10) NULL,
  Average_Cost DECIMAL(18,4) NULL,
  Last_Cost DECIMAL(18,4) NULL,
  -- Where a purchase order's and a reception's stock goes, and the
  -- inventory account it is carried on (a purchase of an inventoried item
  -- needs both).
  GL_Account_Inventory_PO VARCHAR(10) NULL,
  PO_Warehouse VARCHAR(50) NULL,
  GL_Account_Inventory_PR VARCHAR(10) NULL,
  PR_Warehouse VARCHAR(50) NULL,
  -- The accounts a purchase and a sales line of the item go to.
  GL_Account_Purchases VARCHAR(50) NULL,
  GL_Account_Sales VARCHAR(50) NULL,
  KEY items_company_number (Company, Item_Number)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- A customer's own number and description of an item, per company: as long
-- as a CFDI concept's NoIdentificacion (100) and Descripcion (1000) may be.
CREATE TABLE items_code_alias (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Item_Id VARCHAR(10) NULL,
  Contact_Legal_Entity_Id VARCHAR(10) NULL,
  Alias_Number VARCHAR(100) NULL,
  Alias_Description VARCHAR(1000) NULL,
  KEY items_code_alias_item (Item_Id, Contact_Legal_Entity_Id),
  -- The catalogue is looked up by company and description (a key holds at
  -- most 3072 bytes: the description's first 255 characters are indexed).
  KEY items_code_alias_description (Company, Alias_Description(255))
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Payments received, one payment CFDI each (process/payments/
-- processSatPayments.h; Status: KVX.Status.SatPayments.h). Serie and Numero
-- form the CFDI's unique id; FormaDePagoP and MonedaP are ids of the global
-- catalogues sat_formapago and sat_moneda; the bank columns pass to the
-- payments complement as they are.
CREATE TABLE sat_payments_master (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Status INT NULL,
  Last_Status TEXT NULL,
  Serie VARCHAR(25) NULL,
  Numero BIGINT NULL,
  FechaEmision DATETIME NULL,
  FechaPago DATETIME NULL,
  Customer_Supplier_Contact_Legal_Entity_Id VARCHAR(10) NULL,
  FormaDePagoP VARCHAR(10) NULL,
  MonedaP VARCHAR(10) NULL,
  TipoCambioP DECIMAL(19,6) NULL,
  Monto DECIMAL(19,4) NULL,
  NumOperacion VARCHAR(100) NULL,
  RfcEmisorCtaOrd VARCHAR(13) NULL,
  NomBancoOrdExt VARCHAR(300) NULL,
  CtaOrdenante VARCHAR(50) NULL,
  RfcEmisorCtaBen VARCHAR(13) NULL,
  CtaBeneficiario VARCHAR(50) NULL,
  TipoCadPago VARCHAR(10) NULL,
  CertPago TEXT NULL,
  CadPago TEXT NULL,
  SelloPago TEXT NULL,
  SAT_TipoRelacion_Id VARCHAR(10) NULL,
  User_Field1 VARCHAR(255) NULL,
  User_Field2 VARCHAR(255) NULL,
  KEY sat_payments_queue (Status, Numero)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The documents a payment pays: electronic_invoice_id is the paid invoice's
-- electronic_invoice row; Linea orders the lines.
CREATE TABLE sat_payments_detail (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  sat_payment_id VARCHAR(10) NULL,
  Linea INT NULL,
  electronic_invoice_id VARCHAR(10) NULL,
  TipoCambioDR DECIMAL(19,6) NULL,
  NumParcialidad INT NULL,
  ImpSaldoAnt DECIMAL(19,4) NULL,
  ImpPagado DECIMAL(19,4) NULL,
  ImpSaldoInsoluto DECIMAL(19,4) NULL,
  KEY sat_payments_detail_payment (sat_payment_id, Linea)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The CFDI a payment's CFDI is related to (its electronic_invoice rows).
CREATE TABLE sat_payments_master_cfdirelacionados (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  sat_payments_id VARCHAR(10) NULL,
  electronic_invoice_id VARCHAR(10) NULL,
  KEY sat_payments_related_payment (sat_payments_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Retention records (Retenciones 1.0 documents with their dividends,
-- interest and retirement-plan complements) the front end prepares: the
-- retention drafts process (process/retentions/) writes their Retenciones
-- INI text, queues it as an "ECfdiRet" electronic_invoice row and moves the
-- record on (process/retentions/KVX.Status.Retentions.h). The complement
-- columns are named after their section and attribute in the INI text.
CREATE TABLE sat_cfdi_retenciones_pagos_master (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Type_Code VARCHAR(10) NULL,
  Status INT NULL,
  Last_Status TEXT NULL,
  Number BIGINT NULL,
  DateTime DATETIME NULL,
  Description VARCHAR(255) NULL,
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
  -- Free texts of a record loaded from a client's sheet (the sheet's
  -- receiver RFC, name and CURP, and the loading request's Id).
  User_Field1 VARCHAR(255) NULL,
  User_Field2 VARCHAR(255) NULL,
  User_Field3 VARCHAR(255) NULL,
  User_Field4 VARCHAR(255) NULL,
  KEY sat_cfdi_retenciones_pagos_queue (Type_Code, Status, Number)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The taxes a retention record withholds, in Id order.
CREATE TABLE sat_cfdi_retenciones_pagos_detail (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Sat_Cfdi_Retenciones_Pagos_Id VARCHAR(10) NULL,
  BaseRet DECIMAL(19,4) NULL,
  Impuesto VARCHAR(10) NULL,
  montoRet DECIMAL(19,4) NULL,
  TipoPagoRet VARCHAR(50) NULL,
  KEY sat_cfdi_retenciones_pagos_detail_record (Sat_Cfdi_Retenciones_Pagos_Id, Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- A retention record's retirement-plan data (only its first row, by Id, is
-- used) and that row's contributions or deposits, in Id order.
CREATE TABLE sat_cfdi_retenciones_pagos_retiros (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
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

CREATE TABLE sat_cfdi_retenciones_pagos_retiros_detail (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  sat_cfdi_retenciones_pagos_retiros_Id VARCHAR(10) NULL,
  TipoAportacionODeposito VARCHAR(10) NULL,
  MontAportODep DECIMAL(19,4) NULL,
  RFCFiduciaria VARCHAR(13) NULL,
  KEY sat_cfdi_retenciones_pagos_retiros_detail_row (sat_cfdi_retenciones_pagos_retiros_Id, Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Per company, the last number given to a payment (Sat_Payments), to an
-- inventory transaction (Inventory_Transactions) and to a collection or
-- payment record (Treasury_Collect, Treasury_Payment).
CREATE TABLE next_numbers (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Sat_Payments BIGINT NULL,
  Inventory_Transactions BIGINT NULL,
  -- The last number of a collection (Treasury_Collect) and of a payment
  -- (Treasury_Payment) made from a paid document.
  Treasury_Payment BIGINT NULL,
  Treasury_Collect BIGINT NULL,
  -- The last number of each document kind made from received CFDI.
  Sales_Invoice BIGINT NULL,
  Sales_CreditNote BIGINT NULL,
  Purchase_Invoice BIGINT NULL,
  Purchase_CreditNote BIGINT NULL,
  UNIQUE KEY next_numbers_company (Company),
  -- The last number of a retention record loaded from a client's sheet.
  Sat_Cfdi_Retenciones_Pagos BIGINT NULL,
  -- The last number of the other document kinds a document INI text makes.
  Sales_Quotation BIGINT NULL,
  Sales_Order BIGINT NULL,
  Sales_Shipment BIGINT NULL,
  Purchase_Order BIGINT NULL,
  Purchase_Receipt BIGINT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- An expense record of the front end (a company's expense of a type and
-- number); the server only sets its Status back ("Open-EX", "Change-EX").
CREATE TABLE expenses_master (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Type_Code VARCHAR(10) NULL,
  Number BIGINT NULL,
  Status INT NULL,
  Last_Status TEXT NULL,
  KEY expenses_master_number (Company, Type_Code, Number)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- A payroll (process/payroll/): its number within the company and where it
-- stands (process/payroll/KVX.Status.Payroll.h); Last_Status holds the
-- outcome of its journal.
CREATE TABLE payroll_paychecks_master (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Number INT NULL,
  Status INT NULL,
  Last_Status TEXT NULL,
  -- The pay period and its payment day, its days paid, the payroll's own
  -- date (checked against the seal certificate's validity) and whether ISR
  -- and subsidy are adjusted over the calendar month (1).
  Date_From DATETIME NULL,
  Date_To DATETIME NULL,
  Date_Payment DATETIME NULL,
  Days INT NULL,
  DateTime DATETIME NULL,
  Payroll_Tax_Adjusted SMALLINT NULL,
  KEY payroll_paychecks_master_queue (Status, Number),
  KEY payroll_paychecks_master_number (Company, Number)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- One employee's paycheck of a payroll: Source_Text is its payroll CFDI INI
-- text, with "**fecha**" where the issue date goes when it is requested.
CREATE TABLE payroll_paychecks_employee (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Paycheck_Id VARCHAR(10) NULL,
  Paycheck_Number INT NULL,
  Status INT NULL,
  Last_Status TEXT NULL,
  Source_Text LONGTEXT NULL,
  KEY payroll_paychecks_employee_master (Paycheck_Id, Status),
  -- The calculated paycheck: the employee (contacts_legal_entities.Id), its
  -- totals, the wages it was calculated with and the notes of the month
  -- adjustment and of formulas that could not be evaluated.
  Employee_Id VARCHAR(50) NULL,
  Notes_Calc TEXT NULL,
  Total_Incomes_Tax DECIMAL(19,4) NULL,
  Total_Incomes_Exempt DECIMAL(19,4) NULL,
  Total_Salaries DECIMAL(19,4) NULL,
  Total_Deductions DECIMAL(19,4) NULL,
  Total_Others DECIMAL(19,4) NULL,
  Payroll_Wage DECIMAL(19,4) NULL,
  Payroll_Integrated_Daily_Wage DECIMAL(19,4) NULL,
  Payroll_Base_Wage DECIMAL(19,4) NULL,
  KEY payroll_paychecks_employee_employee (Employee_Id, Paycheck_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The lines of a paycheck, one per wage type paid or withheld: a flag not
-- 0 keeps the stored quantity, incomes or deduction through recalculations;
-- Type "ISRExceso" marks an ISR refund, "SUBSExceso" a subsidy paid back.
CREATE TABLE payroll_paychecks_detail (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Paycheck_Id VARCHAR(10) NULL,
  Employee_Id VARCHAR(50) NULL,
  Wage_Type_Id VARCHAR(10) NULL,
  Quantity DECIMAL(19,4) NULL,
  Quantity_Overwrite SMALLINT NULL,
  Income DECIMAL(19,4) NULL,
  Income_Exempt DECIMAL(19,4) NULL,
  Income_Overwrite SMALLINT NULL,
  Deduction DECIMAL(19,4) NULL,
  Deduction_Overwrite SMALLINT NULL,
  Type VARCHAR(20) NULL,
  Overtime_Days DECIMAL(19,4) NULL,
  KEY payroll_paychecks_detail_paycheck (Paycheck_Id, Employee_Id),
  KEY payroll_paychecks_detail_wage_type (Wage_Type_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- A payroll's events loaded from a workbook (0 loaded, 9 employee or wage
-- type not found).
CREATE TABLE payroll_paychecks_events (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Status INT NULL,
  Company VARCHAR(10) NULL,
  Paycheck_Id VARCHAR(10) NULL,
  Ln INT NULL,
  Employee_Id VARCHAR(50) NULL,
  Wage_Type_Id VARCHAR(10) NULL,
  Quantity DECIMAL(19,4) NULL,
  Income DECIMAL(19,4) NULL,
  Income_Exempt DECIMAL(19,4) NULL,
  Deduction DECIMAL(19,4) NULL,
  Notes TEXT NULL,
  Overtime_Days DECIMAL(19,4) NULL,
  Overwrite SMALLINT NULL,
  KEY payroll_paychecks_events_payroll (Paycheck_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- A company's wage types: IDT the kind (I... income, D... deduction; IG,
-- IE, IM perceptions, IO other payments), Type the tax authority's key,
-- Wage_Special_Code "ISR" or "SUBSI" for the month adjustment, and the
-- formulas (process/payroll/KVX.WageFormula.h). Amount_Limit_Type 1: the
-- exempt amount above the limit is taxed income.
CREATE TABLE payroll_wage_types (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Code VARCHAR(20) NULL,
  Description VARCHAR(255) NULL,
  IDT VARCHAR(10) NULL,
  Type VARCHAR(10) NULL,
  Wage_Special_Code VARCHAR(20) NULL,
  Quantity_Formula TEXT NULL,
  Amount_Formula TEXT NULL,
  Amount_Exempt_Formula TEXT NULL,
  Amount_Limit_Formula TEXT NULL,
  Amount_Limit_Type SMALLINT NULL,
  KEY payroll_wage_types_code (Company, Code)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The employee's catalogues named in the payroll CFDI: department, job
-- title, and the tax authority's keys of contract, pay period, regime and
-- working time.
CREATE TABLE departments (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Description VARCHAR(255) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE payroll_job_titles (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Description VARCHAR(255) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE payroll_contract_types (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Contract_Type VARCHAR(255) NULL,
  SAT_TipoContrato_Id VARCHAR(10) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE payroll_periods (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Period VARCHAR(255) NULL,
  SAT_PeriodicidadPago_Id VARCHAR(10) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE payroll_tax_regimes (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Regime_Code VARCHAR(255) NULL,
  SAT_TipoRegimen_Id VARCHAR(10) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE payroll_working_time (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Description VARCHAR(255) NULL,
  Sat_TipoJornada_Id VARCHAR(10) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Benefit plans: one detail row per band of years of service (first and
-- last year both included) with its integration factor and the bonus and
-- vacation days a year.
CREATE TABLE payroll_benefits_master (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Description VARCHAR(255) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE payroll_benefits_detail (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  payroll_benefit_master VARCHAR(10) NULL,
  begin_years_old INT NULL,
  End_Years_Old INT NULL,
  Factor DECIMAL(19,4) NULL,
  Bonus DECIMAL(19,4) NULL,
  Vacations DECIMAL(19,4) NULL,
  KEY payroll_benefits_detail_plan (payroll_benefit_master, begin_years_old)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Wage history: one row per change of an employee's wages (the workbook's
-- old and new pairs, or the recalculated integrated wage's values).
CREATE TABLE payroll_history_wage (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Employee_Id VARCHAR(50) NULL,
  Payroll_Date_Change_Wage DATETIME NULL,
  Payroll_Wage DECIMAL(19,4) NULL,
  Payroll_Base_Wage DECIMAL(19,4) NULL,
  Payroll_Integrated_Daily_Wage DECIMAL(19,4) NULL,
  Payroll_Wage_Old DECIMAL(19,4) NULL,
  Payroll_Wage_New DECIMAL(19,4) NULL,
  Payroll_Integrated_Daily_Wage_Old DECIMAL(19,4) NULL,
  Payroll_Integrated_Daily_Wage_New DECIMAL(19,4) NULL,
  Payroll_Base_Wage_Old DECIMAL(19,4) NULL,
  Payroll_Base_Wage_New DECIMAL(19,4) NULL,
  KEY payroll_history_wage_employee (Employee_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Settlements: the master (Type 1 adds the severance amounts) and one detail
-- row per leaving employee with the amounts owed.
CREATE TABLE payroll_settlements_master (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Type INT NULL,
  Date_Settlement DATETIME NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE payroll_settlements_detail (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Payroll_Settlement_Id VARCHAR(10) NULL,
  Employee_Id VARCHAR(50) NULL,
  Payroll_Minimum_Wage DECIMAL(19,4) NULL,
  Vacations_Pending_Days DECIMAL(19,4) NULL,
  Months_Settlement DECIMAL(19,4) NULL,
  Twenty_Days_Each_Year DECIMAL(19,4) NULL,
  Seniority_Premium DECIMAL(19,4) NULL,
  Seniority_Premium_Pending DECIMAL(19,4) NULL,
  Bonus DECIMAL(19,4) NULL,
  Vacations_Pending_Amount DECIMAL(19,4) NULL,
  Vacations_Proportional_Days DECIMAL(19,4) NULL,
  KEY payroll_settlements_detail_master (Payroll_Settlement_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The general ledger (process/journals/): journal scripts, numbering,
-- batches, catalogues, periods, exchange rates and the journals themselves.
-- Journal statuses are named in process/journals/KVX.Status.Journals.h.

-- One journal script (INI text, section Poliza1) per script code and company.
CREATE TABLE journals_config (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Type_Code VARCHAR(50) NULL,
  Company VARCHAR(10) NULL,
  Config LONGTEXT NULL,
  KEY journals_config_code (Company, Type_Code)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- A company's last numbers taken (one row per company).
CREATE TABLE gr_next_numbers (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  GL_Journal INT NULL,
  UNIQUE KEY gr_next_numbers_company (Company)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Monthly batches: Id is year, month and document type ("202103SI"),
-- unique within a company.
CREATE TABLE gl_batches (
  Id VARCHAR(50) NOT NULL,
  Company VARCHAR(10) NOT NULL,
  Batch INT NULL,
  Month VARCHAR(2) NULL,
  Year VARCHAR(4) NULL,
  Description VARCHAR(255) NULL,
  Status SMALLINT NULL,
  PRIMARY KEY (Company, Id),
  KEY gl_batches_id (Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE gl_accounts (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Account VARCHAR(50) NULL,
  Description VARCHAR(255) NULL,
  -- A balance-sheet account (1) or a result account (0); a creditor account
  -- (1) keeps its balance on the credit side; Auxiliaries_Manage 1: its
  -- balances are kept by auxiliary (the year-end carries them so).
  Balance TINYINT(1) NULL,
  Creditor TINYINT(1) NULL,
  Auxiliaries_Manage TINYINT(1) NULL,
  -- The currency the account is kept in (currencies.Id; empty: the local
  -- one) and Revaluation 1: left out of the month-end revaluation.
  Currency VARCHAR(10) NULL,
  Revaluation TINYINT(1) NULL,
  -- The account's place in the chart (Level, from 1; Parent_Account_Id the
  -- parent's Id) and its grouping code of the tax authority's e-accounting
  -- catalogue (grouper_Id: an Id of the global sat_cuentas_codigos_agrupadores);
  -- Grouper_Type above 0: the account is reported once more under each of
  -- its gl_accounts_grouper_exception codes. InActive_Record 1: the account
  -- left the chart (a chart upload marks what its file no longer lists).
  Level INT NULL,
  Grouper_Type INT NULL,
  grouper_Id VARCHAR(10) NULL,
  Parent_Account_Id VARCHAR(10) NULL,
  InActive_Record TINYINT(1) NULL DEFAULT 0,
  KEY gl_accounts_account (Company, Account)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The further grouping codes an account is reported under in the
-- e-accounting catalogue (Grouper_Id: an Id of the entity's
-- sat_cuentas_codigos_agrupadores).
CREATE TABLE gl_accounts_grouper_exception (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Account_Id VARCHAR(10) NULL,
  Grouper_Id VARCHAR(10) NULL,
  KEY gl_accounts_grouper_exception_account (Company, Account_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- A company's copy of the tax authority's grouping codes (Grouper names the
-- code's group; Codigo_agrupador is the code the files carry).
CREATE TABLE sat_cuentas_codigos_agrupadores (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Grouper VARCHAR(50) NULL,
  Codigo_agrupador VARCHAR(20) NULL,
  Descripcion VARCHAR(255) NULL,
  KEY sat_cuentas_codigos_agrupadores_company (Company, Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Uploaded trial balances, one row per account line of a company, version,
-- year and month (Year and Month as the file wrote them: "3" and "03" are
-- the same month). Account: the gl_accounts Id, or the account number where
-- the upload found no single account for it; Exception_Grouper_Id: the
-- global grouping code a line reports the account under, empty for its own
-- line. Status (process/econta/KVX.Status.EConta.h): only the lines at 70,
-- the column's default, make the e-accounting trial balance.
CREATE TABLE trial_balances (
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

CREATE TABLE gl_ledgers (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Description VARCHAR(255) NULL,
  KEY gl_ledgers_company (Company)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Accounting periods: a month without a row is open.
CREATE TABLE gl_open_periods (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Year VARCHAR(4) NULL,
  Month VARCHAR(2) NULL,
  Closed TINYINT(1) NULL,
  KEY gl_open_periods_month (Company, Year, Month)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Each company's currencies (Local_Currency 1 on its own) and one rate per
-- company, currency and day (local currency per unit; a day without a row
-- has no rate).
CREATE TABLE currencies (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Code VARCHAR(10) NULL,
  Description VARCHAR(100) NULL,
  SAT_Moneda_Id VARCHAR(10) NULL,
  Local_Currency TINYINT(1) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE currencies_exchanges (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Currency VARCHAR(10) NULL,
  Date DATE NULL,
  Exchange DECIMAL(18,4) NULL,
  KEY currencies_exchanges_day (Company, Currency, Date)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Contacts of the ledger, and the legal entity's own contact list that the
-- journal engine copies them from.
CREATE TABLE gr_contacts (
  Id VARCHAR(50) NOT NULL,
  Company VARCHAR(10) NOT NULL,
  Name VARCHAR(255) NULL,
  Tax_Id VARCHAR(20) NULL,
  Flag_1 SMALLINT NULL,
  Flag_2 SMALLINT NULL,
  Flag_3 SMALLINT NULL,
  PRIMARY KEY (Company, Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE contacts_legal_entities (
  Id VARCHAR(50) NOT NULL,
  Company VARCHAR(10) NOT NULL,
  Name VARCHAR(255) NULL,
  Tax_Id VARCHAR(20) NULL,
  -- The customer's code, mail and fiscal address, the mail address of its
  -- payment CFDI; a foreign one's SAT country key and tax registration number.
  Code VARCHAR(50) NULL,
  email VARCHAR(255) NULL,
  SAT_NumRegIdTrib VARCHAR(40) NULL,
  SAT_Pais_Id VARCHAR(10) NULL,
  Street VARCHAR(255) NULL,
  External_Number VARCHAR(50) NULL,
  Internal_Number VARCHAR(50) NULL,
  District VARCHAR(255) NULL,
  Place VARCHAR(255) NULL,
  Reference VARCHAR(255) NULL,
  Town VARCHAR(255) NULL,
  State VARCHAR(255) NULL,
  Country VARCHAR(100) NULL,
  Zip_Code VARCHAR(10) NULL,
  eMail_Payments VARCHAR(255) NULL,
  -- A supplier's defaults for the lines of its received CFDI: the expense
  -- account of invoices and of credit notes, and the item.
  GL_CFDI_Default_Account_Purchases VARCHAR(50) NULL,
  GL_CFDI_Default_Account_Purchases_credit VARCHAR(50) NULL,
  Item_CFDI_Default_Id VARCHAR(50) NULL,
  KEY contacts_legal_entities_tax_id (Company, Tax_Id),
  -- An employee's payroll data: start date, daily wage, integrated daily
  -- wage and benefit plan (payroll_benefits_master).
  Payroll_Date_Start DATETIME NULL,
  Payroll_Wage DECIMAL(19,4) NULL,
  Payroll_Integrated_Daily_Wage DECIMAL(19,4) NULL,
  Payroll_Benefit_Type VARCHAR(10) NULL,
  Payroll_Base_Wage DECIMAL(19,4) NULL,
  Payroll_Date_Change_Wage DATETIME NULL,
  Role_Employee SMALLINT NULL,
  -- The contact's running balances of payments and of collections in
  -- advance (posted "TrPa"/"TrCo" records with Treasury_InAdvance 1).
  Treasury_Payments_InAdvance_Balance DECIMAL(19,4) NULL,
  Treasury_Collects_InAdvance_Balance DECIMAL(19,4) NULL,
  -- The employee: names, CURP and social-security number; for the
  -- social-security institute the leaving day and its cause (1 to 10), the
  -- worker type, wage type and reduced week or day codes (one digit each),
  -- family medical unit and sub-delegation guide; as the payroll CFDI names
  -- it, the employee number, catalogues (departments, payroll_job_titles,
  -- payroll_contract_types, payroll_periods, payroll_tax_regimes,
  -- payroll_working_time), union membership, the bank (banks.Id) and
  -- account paid into, the state where the work is done.
  First_Names VARCHAR(100) NULL,
  Last_Name VARCHAR(100) NULL,
  Maternal_Last_Name VARCHAR(100) NULL,
  CURP VARCHAR(18) NULL,
  Payroll_Social_Security VARCHAR(20) NULL,
  Payroll_Date_End DATETIME NULL,
  Payroll_IMSS_Causa_Baja SMALLINT NULL,
  Payroll_IMSS_Tipo_Trabajador SMALLINT NULL,
  Payroll_IMSS_Tipo_Salario SMALLINT NULL,
  Payroll_IMSS_Semana_Jornada_Reducida SMALLINT NULL,
  Payroll_IMSS_UMF VARCHAR(10) NULL,
  Payroll_IMSS_Guia VARCHAR(10) NULL,
  Payroll_Employee VARCHAR(20) NULL,
  Payroll_Department VARCHAR(10) NULL,
  Payroll_Job_Title VARCHAR(10) NULL,
  Payroll_Contract_Type VARCHAR(10) NULL,
  Payroll_Period VARCHAR(10) NULL,
  Payroll_Tax_Regime VARCHAR(10) NULL,
  Payroll_Working_Time VARCHAR(10) NULL,
  Payroll_Unionized SMALLINT NULL,
  Payroll_Workplace_State_Id VARCHAR(10) NULL,
  Treasury_Beneficiary VARCHAR(255) NULL,
  Treasury_Beneficiary_Bank_Id VARCHAR(10) NULL,
  Treasury_Beneficiary_Bank_Account VARCHAR(50) NULL,
  KEY contacts_legal_entities_employee (Company, Payroll_Employee),
  -- The customer's use of its CFDI (the tax authority's key).
  SAT_UsoCFDI_Id VARCHAR(10) NULL,
  -- Free texts of the contact (a customer's payment references).
  User_Field1 VARCHAR(255) NULL,
  User_Field2 VARCHAR(255) NULL,
  -- The customer's or supplier's code in an outside system, its days of credit.
  User_Field3 VARCHAR(255) NULL,
  Credit_Net_Days INT NULL,
  PRIMARY KEY (Company, Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Journals: the master row and its lines (10 entered, 11 checked, 70
-- posted, 9 refused with the reasons in Last_Status, 0 year-end).
CREATE TABLE gl_journals_master (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Number INT NULL,
  Status SMALLINT NULL,
  Last_Status TEXT NULL,
  Company VARCHAR(10) NULL,
  Ledger VARCHAR(10) NULL,
  Id_Batch VARCHAR(50) NULL,
  Date DATETIME NULL,
  DateTime_Posting DATETIME NULL,
  Month VARCHAR(2) NULL,
  Year VARCHAR(4) NULL,
  Description VARCHAR(255) NULL,
  Type_Doc VARCHAR(20) NULL,
  Reference VARCHAR(100) NULL,
  -- The journal's place in its month's day book (1, 2, 3 ... by Number
  -- among the company's posted journals), given when a book is printed.
  DayBook_Number INT NULL,
  User_Field1 VARCHAR(255) NULL,
  User_Field2 VARCHAR(255) NULL,
  User_Field3 VARCHAR(255) NULL,
  User_Field4 VARCHAR(255) NULL,
  User_Field5 VARCHAR(255) NULL,
  User_Field6 VARCHAR(255) NULL,
  User_Group_Code1 VARCHAR(50) NULL,
  User_Group_Code2 VARCHAR(50) NULL,
  User_Group_Code3 VARCHAR(50) NULL,
  User_Group_Code4 VARCHAR(50) NULL,
  User_Group_Code5 VARCHAR(50) NULL,
  User_Group_Code6 VARCHAR(50) NULL,
  Treasury_Type VARCHAR(20) NULL,
  Treasury_Check_Number VARCHAR(50) NULL,
  Treasury_Source_Bank_Id VARCHAR(20) NULL,
  Treasury_Source_Bank_Account VARCHAR(50) NULL,
  Treasury_Beneficiary VARCHAR(255) NULL,
  Treasury_Beneficiary_Tax_Id VARCHAR(20) NULL,
  Treasury_Beneficiary_Bank_Id VARCHAR(20) NULL,
  Treasury_Beneficiary_Bank_Account VARCHAR(50) NULL,
  Check_Contact VARCHAR(50) NULL,
  Check_Number VARCHAR(50) NULL,
  Check_Description VARCHAR(255) NULL,
  Check_Amount DECIMAL(18,4) NULL,
  -- The journal's own payment ("Ch" cheque, "Tr" transfer), reported by the
  -- e-accounting journals file under each line.
  Treasury_Date DATETIME NULL,
  Treasury_Amount DECIMAL(18,4) NULL,
  Last_Edit_User VARCHAR(10) NULL,
  Last_Edit_Date DATETIME NULL,
  Last_Edit_Time DATETIME NULL,
  Flag_1 SMALLINT NULL,
  Flag_2 SMALLINT NULL,
  Flag_3 SMALLINT NULL,
  -- The Ekvo client's invoicing of its journals: the pawn line a journal is
  -- invoiced under ("CC" for cash closings) and its marks.
  xx_ramo VARCHAR(20) NULL,
  xx_factura_status SMALLINT NULL DEFAULT 0,
  xx_factura_id VARCHAR(10) NULL,
  KEY gl_journals_master_status (Status, Number),
  KEY gl_journals_master_company (Company),
  KEY gl_journals_master_number (Company, Number)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE gl_journals_detail (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Id_Journal VARCHAR(10) NULL,
  Line INT NULL,
  Status SMALLINT NULL DEFAULT 10,
  Month VARCHAR(2) NULL,
  Year VARCHAR(4) NULL,
  Company VARCHAR(10) NULL,
  Account VARCHAR(50) NULL,
  Description VARCHAR(255) NULL,
  Debit DECIMAL(18,4) NULL,
  Credit DECIMAL(18,4) NULL,
  Source_Debit DECIMAL(18,4) NULL,
  Source_Credit DECIMAL(18,4) NULL,
  Reporting_Debit DECIMAL(18,4) NULL,
  Reporting_Credit DECIMAL(18,4) NULL,
  Business_Unit VARCHAR(50) NULL,
  Contact VARCHAR(50) NULL,
  Item VARCHAR(50) NULL,
  Project VARCHAR(50) NULL,
  Cost_Center VARCHAR(50) NULL,
  Document VARCHAR(100) NULL,
  Net_Days INT NULL,
  User_Field1 VARCHAR(255) NULL,
  Auxiliary1 VARCHAR(50) NULL,
  Auxiliary2 VARCHAR(50) NULL,
  Auxiliary3 VARCHAR(50) NULL,
  Units DECIMAL(18,4) NULL,
  Units2 DECIMAL(18,4) NULL,
  Warehouse VARCHAR(50) NULL,
  Inventory INT NULL,
  Date DATETIME NULL,
  Flag_1 SMALLINT NULL,
  Flag_2 SMALLINT NULL,
  Flag_3 SMALLINT NULL,
  SAT_Cfdi_UUID VARCHAR(40) NULL,
  SAT_Cfdi_Taxid VARCHAR(13) NULL,
  SAT_Cfdi_Id VARCHAR(10) NULL,
  SAT_Cfdi_Amount DECIMAL(18,4) NULL,
  Source_Currency_Id VARCHAR(10) NULL,
  Source_Currency_Exchange DECIMAL(18,4) NULL,
  Source_Amount DECIMAL(18,4) NULL,
  -- The line's amount in US dollars as an outside system staged it.
  Source_Amount_USD DECIMAL(18,4) NULL,
  Tax1_Percentage DECIMAL(12,6) NULL,
  Tax2_Percentage DECIMAL(12,6) NULL,
  Tax3_Percentage DECIMAL(12,6) NULL,
  Tax1_Amount DECIMAL(18,4) NULL,
  Tax2_Amount DECIMAL(18,4) NULL,
  Tax3_Amount DECIMAL(18,4) NULL,
  Reporting_Currency_Exchange DECIMAL(18,4) NULL,
  -- The rate the e-accounting journals file reports for the line's documents
  -- and payments when the line's company is eConta/ExchangeOverrideCompany.
  Source_Currency_Exchange_USD_To_Local DECIMAL(18,4) NULL,
  Last_Edit_Date DATETIME NULL,
  Last_Edit_Time DATETIME NULL,
  -- The Ekvo client's invoicing of its journal lines: the request, pawn
  -- line, income concept and mark, and the branch a cash line is invoiced for.
  xx_factura_id VARCHAR(10) NULL,
  xx_factura_ramo VARCHAR(20) NULL,
  xx_factura_concepto VARCHAR(60) NULL,
  xx_factura_status SMALLINT NULL,
  detail_user_field6 VARCHAR(50) NULL,
  KEY gl_journals_detail_journal (Id_Journal, Line),
  KEY gl_journals_detail_invoicing (xx_factura_id, xx_factura_status),
  KEY gl_journals_detail_status (Status)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The fiscal documents that back one journal line (a CFDI by UUID, a paper or
-- CBB invoice by series and folio, a foreign invoice) and its payments
-- (cheque, transfer, other means), as the e-accounting journals file and
-- folio auxiliary report them.
CREATE TABLE gl_journals_detail_documents (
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

CREATE TABLE gl_journals_detail_payments (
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

-- A journal line of an outside accounting system as its layout staged it
-- ("GL_ImpDet" requests): Status below 10 while it waits, 10 once written
-- into a journal. The layout's headers name the columns; each cell is
-- converted by its column's type, so a column's type decides how it reads.
CREATE TABLE gl_journals_import_detail (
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
  -- The Karrel client's lines: its document reference (a series and folio
  -- or a whole or partial UUID) and the counterpart's RFC; status_process
  -- 60 while the line waits for its CFDI, then 0 done or 9 failed
  -- (addons/karrel/addon_karrel_processFiles.Status.h); xx_vinculo how many parts
  -- of a partial UUID linked it ("3 partes"); the payment data of its sheets.
  xx_number VARCHAR(100) NULL,
  xx_taxpayer_id VARCHAR(40) NULL,
  status_process INT NULL,
  xx_vinculo VARCHAR(20) NULL,
  xx_moneda_original VARCHAR(10) NULL,
  xx_monto_pago_impuesto DECIMAL(18,4) NULL,
  xx_num_cheque VARCHAR(100) NULL,
  xx_monto_cheque DECIMAL(18,4) NULL,
  xx_tipo_pago VARCHAR(50) NULL,
  xx_cuenta_bancaria VARCHAR(100) NULL,
  xx_no_anticipo VARCHAR(50) NULL,
  xx_cancelado VARCHAR(20) NULL,
  xx_fecha_cheque DATE NULL,
  xx_fecha_aplicacion DATE NULL,
  -- The Quenlo client's lines: the reference text holding a UUID, and the
  -- UUID read from it (the Brisko reports' "trx number" fills both).
  Referencia VARCHAR(255) NULL,
  Link_UUID VARCHAR(255) NULL,
  -- The Brisko reports' lines: their batch (gl_journals_import_master.Id),
  -- the workbook's name, and the report's further columns as text.
  Id_Batch VARCHAR(10) NULL,
  Nombre_Archivo VARCHAR(255) NULL,
  User_Field1 VARCHAR(255) NULL,
  User_Field2 VARCHAR(255) NULL,
  User_Field3 VARCHAR(255) NULL,
  User_Field4 VARCHAR(255) NULL,
  User_Field5 VARCHAR(255) NULL,
  User_Field6 VARCHAR(255) NULL,
  User_Field7 VARCHAR(255) NULL,
  KEY gl_journals_import_detail_company (Company, Status),
  KEY gl_journals_import_detail_posting (Status, Posting_Key),
  KEY gl_journals_import_detail_journal (Company, NumUnidenPol, Anio, Mes),
  KEY gl_journals_import_detail_waiting (status_process),
  KEY gl_journals_import_detail_number (Company, xx_taxpayer_id, xx_number)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- A staged batch of journal lines (gl_journals_import_detail.Id_Batch): one
-- per Brisko report workbook.
CREATE TABLE gl_journals_import_master (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Batch VARCHAR(255) NULL,
  Description VARCHAR(600) NULL,
  Company VARCHAR(10) NULL,
  KEY gl_journals_import_master_company (Company)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The invoices behind a staged line (Id_import_detail:
-- gl_journals_import_detail.Id).
CREATE TABLE gl_journals_import_detail_documents (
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

-- The journal numbers given to an outside system's journals (JE_Name: the
-- staged journal id) of a company, year and month; a number once given is
-- kept.
CREATE TABLE gl_journals_import_oracle_batch_name (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NOT NULL,
  Year VARCHAR(4) NOT NULL,
  Month VARCHAR(2) NOT NULL,
  JE_Name VARCHAR(50) NOT NULL,
  GL_Number INT NULL,
  UNIQUE KEY gl_journals_import_oracle_batch_name_name (Company, Year, Month, JE_Name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- An outside system's posting keys of a company (Id: the key as that system
-- writes it): Credit 0 posts to the debit side, any other value to the
-- credit side.
CREATE TABLE gl_journals_import_sap_postingkeys (
  Company VARCHAR(10) NOT NULL,
  Id VARCHAR(20) NOT NULL,
  Credit SMALLINT NULL,
  PRIMARY KEY (Company, Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The ledger's analysis catalogues: free auxiliaries (the auxiliaries mirror
-- copies taxes "6", contacts "2", business units "4" and cost centres "7"
-- into it under their own ids), business units, projects, cost centres and
-- taxes.
CREATE TABLE gl_auxiliaries (
  Id VARCHAR(50) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Type VARCHAR(2) NULL,
  Description VARCHAR(255) NULL,
  Auxiliary VARCHAR(50) NULL,
  -- 2: added by the utilities command "SYNCZLKGLAUX".
  Flag_1 SMALLINT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE business_units (
  Id VARCHAR(50) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Name VARCHAR(255) NULL,
  -- The place a document is issued from when the company's Invoice_BU is "on".
  Street VARCHAR(255) NULL,
  External_Number VARCHAR(50) NULL,
  Internal_Number VARCHAR(50) NULL,
  District VARCHAR(255) NULL,
  Place VARCHAR(255) NULL,
  Reference VARCHAR(255) NULL,
  Town VARCHAR(255) NULL,
  State VARCHAR(255) NULL,
  Country VARCHAR(100) NULL,
  Zip_Code VARCHAR(10) NULL,
  Certificate_Id VARCHAR(10) NULL,
  -- The branch's series of documents (series.Id).
  Serie VARCHAR(10) NULL,
  -- The Ekvo client's columns: xx_activo 1 for a branch in the day approvals
  -- by master, xx_webservice_bu the branch's number in the client's
  -- operations system, the five pawn lines the branch works (1 each) and the
  -- texts of its accounts.
  xx_activo INT NULL,
  xx_webservice_bu BIGINT NULL,
  xx_ramo_alhajas INT NULL, xx_ramo_plata INT NULL, xx_ramo_varios INT NULL, xx_ramo_relojes INT NULL,
  xx_ramo_autos INT NULL,
  xx_cuenta_bancos_corporativo_a_sucursal VARCHAR(100) NULL,
  xx_cuenta_bancos_sucursal_a_corporativo VARCHAR(100) NULL,
  xx_cuenta_cheque_remanente VARCHAR(100) NULL,
  xx_tarjetas VARCHAR(100) NULL,
  xx_cobro_linea VARCHAR(100) NULL,
  -- The branch's contact on the Ekvo journals' lines.
  User_Field3 VARCHAR(255) NULL,
  KEY business_units_company (Company),
  KEY business_units_webservice_bu (Company, xx_webservice_bu)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE projects (
  Id VARCHAR(50) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Description VARCHAR(255) NULL,
  -- Set to [Projects] StatusCloseId when a document of the project is
  -- requested as CFDI and [PurchasesSales] ValidateProjectStatus is "true".
  Status_Project VARCHAR(50) NULL,
  KEY projects_company (Company)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE cost_centers (
  Id VARCHAR(50) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Description VARCHAR(255) NULL,
  KEY cost_centers_company (Company)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE taxes (
  Id VARCHAR(50) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Description VARCHAR(255) NULL,
  -- The rate in percent (16.000000) and its kind.
  Tax_Type VARCHAR(10) NULL,
  Percentage DECIMAL(19,6) NULL,
  KEY taxes_company (Company),
  -- The tax authority's tax code (001 ISR, 002 IVA, 003 IEPS), the rate's
  -- highest value in its catalogue and the factor type (Tasa, Cuota).
  SAT_Impuesto_Id VARCHAR(5) NULL,
  SAT_TasaOCuota_ValorMaximo DECIMAL(19,6) NULL,
  SAT_TipoFactor VARCHAR(10) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Period balances: one row per company, year, ledger, account, balance type
-- (CO, BU, CT, IT, PJ, CC, A1, A2, A3) and auxiliary value ("#" for CO);
-- periods 00 (opening) to 13 (closing), seven amounts each.
CREATE TABLE gl_balances (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NOT NULL,
  Year VARCHAR(4) NOT NULL,
  Ledger VARCHAR(10) NOT NULL,
  Account VARCHAR(50) NOT NULL,
  Type VARCHAR(2) NOT NULL,
  Auxiliary VARCHAR(50) NOT NULL,
  Debits00 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits01 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits02 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits03 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits04 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits05 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits06 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits07 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits08 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits09 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits10 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits11 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits12 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits13 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits00 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits01 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits02 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits03 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits04 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits05 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits06 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits07 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits08 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits09 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits10 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits11 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits12 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits13 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Units00 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Units01 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Units02 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Units03 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Units04 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Units05 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Units06 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Units07 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Units08 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Units09 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Units10 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Units11 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Units12 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Units13 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Reporting00 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Reporting01 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Reporting02 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Reporting03 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Reporting04 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Reporting05 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Reporting06 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Reporting07 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Reporting08 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Reporting09 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Reporting10 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Reporting11 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Reporting12 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Reporting13 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Reporting00 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Reporting01 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Reporting02 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Reporting03 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Reporting04 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Reporting05 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Reporting06 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Reporting07 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Reporting08 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Reporting09 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Reporting10 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Reporting11 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Reporting12 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Reporting13 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Source00 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Source01 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Source02 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Source03 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Source04 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Source05 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Source06 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Source07 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Source08 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Source09 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Source10 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Source11 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Source12 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Debits_Source13 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Source00 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Source01 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Source02 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Source03 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Source04 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Source05 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Source06 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Source07 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Source08 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Source09 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Source10 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Source11 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Source12 DECIMAL(18,4) NOT NULL DEFAULT 0,
  Credits_Source13 DECIMAL(18,4) NOT NULL DEFAULT 0,
  UNIQUE KEY gl_balances_key (Company, Year, Ledger, Account, Type, Auxiliary)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Payments and collections (treasury_master) and their applications to
-- documents (treasury_detail, Amount in the payment's currency); a payment
-- above 10 and below 75 is applied and not cancelled. Status
-- (process/treasury/KVX.Status.Treasury.h): 0 not queued, 10 and 11 queued
-- for the journal, 15 cancellation requested, 71 queued for application
-- without a journal, 73 applied without a journal (once), 70 posted, 75
-- cancelled, 9 failed (reason in Last_Status). Treasury_InAdvance 1: a
-- payment or collection in advance, kept in the contact's balances.
CREATE TABLE treasury_master (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Type_Code VARCHAR(10) NULL,
  Number BIGINT NULL,
  DateTime DATETIME NULL,
  Currency_Id VARCHAR(10) NULL,
  Currency_Exchange DECIMAL(18,4) NULL,
  Status INT NULL,
  -- A record made from a paid document ("TrCo" collection, "TrPa"
  -- payment): the document in Our_Reference (Type_Code + Number) and
  -- User_Field1..3 (type, number, Id), its party, bank data and amount.
  Our_Reference VARCHAR(100) NULL,
  User_Field1 VARCHAR(255) NULL,
  User_Field2 VARCHAR(255) NULL,
  User_Field3 VARCHAR(255) NULL,
  Customer_Supplier_Contact_Legal_Entity_Id VARCHAR(10) NULL,
  Treasury_Center_Id VARCHAR(10) NULL,
  Treasury_Type VARCHAR(10) NULL,
  Treasury_Check_Number VARCHAR(50) NULL,
  Treasury_Source_Bank_Id VARCHAR(10) NULL,
  Treasury_Source_Bank_Account VARCHAR(50) NULL,
  Treasury_Source_Our_Account_Id VARCHAR(10) NULL,
  Treasury_Date DATETIME NULL,
  Treasury_Amount DECIMAL(19,4) NULL,
  Treasury_Beneficiary VARCHAR(255) NULL,
  Treasury_Beneficiary_Tax_Id VARCHAR(20) NULL,
  Treasury_Beneficiary_Bank_Id VARCHAR(10) NULL,
  Treasury_Beneficiary_Bank_Account VARCHAR(50) NULL,
  Approve_User_Id VARCHAR(10) NULL,
  Approve_DateTime DATETIME NULL,
  Description VARCHAR(500) NULL,
  Last_Status TEXT NULL,
  Treasury_InAdvance TINYINT(1) NULL,
  -- An imported record: the import request's Id (process.Id); the ledger
  -- account of an advance (gl_accounts.Id); the credit notes and the advance
  -- that settle part of Treasury_Amount's lines.
  Batch_Id VARCHAR(10) NULL,
  Treasury_GL_Account_Receivable_Payable_Id VARCHAR(10) NULL,
  Treasury_Amount_Credit_Notes DECIMAL(19,4) NULL,
  Treasury_Amount_InAdvance DECIMAL(19,4) NULL,
  -- The layout import's further texts and the advance it was told of.
  Notes TEXT NULL,
  Your_Reference VARCHAR(100) NULL,
  Treasury_InAdvance_Amount_Payment DECIMAL(19,4) NULL,
  KEY treasury_master_queue (Status, Number),
  KEY treasury_master_batch (Batch_Id, Status),
  KEY treasury_master_number (Company, Type_Code, Number)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE treasury_detail (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Treasury_Id VARCHAR(10) NULL,
  Purchases_Sales_Id VARCHAR(10) NULL,
  Amount DECIMAL(18,4) NULL,
  -- The record's line number, and the share of the document it pays
  -- (Amount / the document's Total_Amount; 1 for a document totalling 0;
  -- pay-off adjustments write it rounded to ten decimals).
  Line INT NULL,
  Description VARCHAR(255) NULL,
  Percent_Partial_Payment DOUBLE NULL,
  -- The credit note the line uses to settle its document (empty for none),
  -- and the line's payment kind and status (0 as written).
  Credit_Note_Id VARCHAR(10) NULL,
  Payment_Type INT NULL,
  Status INT NULL,
  KEY treasury_detail_document (Purchases_Sales_Id),
  KEY treasury_detail_record (Treasury_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- An exchange-difference calculation of one company's open foreign-currency
-- invoices at a month end (Status 0 written, 75 rates missing, 10 released
-- for its journal, 70 journal written, 9 refused), and its rows: per
-- invoice a document row, a row per payment applied and a "RevD" summary.
CREATE TABLE documents_exchanges_rates_master (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Process_Id VARCHAR(10) NULL,
  Company VARCHAR(10) NULL,
  Status INT NULL,
  Last_Status TEXT NULL,
  KEY documents_exchanges_rates_queue (Status)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE documents_exchanges_rates_detail (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Documents_Exchanges_Id VARCHAR(10) NULL,
  Source_Type_Code VARCHAR(10) NULL,
  Source_Number BIGINT NULL,
  Source_Document_Date DATETIME NULL,
  Source_Document_Id VARCHAR(10) NULL,
  Document VARCHAR(50) NULL,
  Source_Amount DECIMAL(18,4) NULL,
  Source_Currency_Id VARCHAR(10) NULL,
  Source_Currency_Description VARCHAR(100) NULL,
  Source_Currency_Exchange DECIMAL(18,4) NULL,
  local_Amount DECIMAL(18,4) NULL,
  This_Month SMALLINT NULL,
  Last_Currency_Exchange_Date DATETIME NULL,
  Last_Currency_Exchange DECIMAL(18,4) NULL,
  Current_Currency_Exchange_Date DATETIME NULL,
  Current_Currency_Exchange DECIMAL(18,4) NULL,
  Document_Amount DECIMAL(18,4) NULL,
  Document_Currency_Id VARCHAR(10) NULL,
  Document_Currency_Description VARCHAR(100) NULL,
  Document_Currency_Exchange DECIMAL(18,4) NULL,
  Current_Revaluation_amount DECIMAL(18,4) NULL,
  Revaluation_Amount DECIMAL(18,4) NULL,
  Last_Document_Balance DECIMAL(18,4) NULL,
  Current_Treasury_Balance DECIMAL(18,4) NULL,
  Current_Document_Balance DECIMAL(18,4) NULL,
  Status INT NULL,
  KEY documents_exchanges_rates_rows (Documents_Exchanges_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- A month-end revaluation request of one company's accounts (Status 10
-- queued, 12 revalued, 70 journal written, 9 refused) and its rows, one per
-- account.
CREATE TABLE gl_revaluation_master (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Year INT NULL,
  Month INT NULL,
  Status INT NULL,
  Last_Status TEXT NULL,
  KEY gl_revaluation_queue (Status)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE gl_revaluation_detail (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Revaluation_Master_Id VARCHAR(10) NULL,
  Account_Id VARCHAR(10) NULL,
  Source_Currency_Id VARCHAR(10) NULL,
  Source_Currency_Exchange DECIMAL(18,4) NULL,
  Reporting_Currency_Id VARCHAR(10) NULL,
  Reporting_Currency_Exchange DECIMAL(18,4) NULL,
  Status INT NULL,
  Balance_Account_Local DECIMAL(18,4) NULL,
  Balance_Account_Reporting DECIMAL(18,4) NULL,
  Balance_Account_Source DECIMAL(18,4) NULL,
  Revaluation_Local DECIMAL(18,4) NULL,
  Revaluation_Reporting DECIMAL(18,4) NULL,
  KEY gl_revaluation_rows (Revaluation_Master_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The queue of stock movements: one header per inventory transaction
-- (Status 10/11 pending, 70 posted into the kardex, 9 refused; named in
-- process/inventory/KVX.Status.Inventory.h), posted by ascending Number.
CREATE TABLE inventory_transactions (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Number INT NULL,
  Status SMALLINT NULL,
  DateTime DATETIME NULL,
  Source_Document VARCHAR(50) NULL,
  Type_Code VARCHAR(20) NULL,
  Description VARCHAR(255) NULL,
  Warehouse_Id VARCHAR(50) NULL,
  Warehouse_Id_Destination VARCHAR(50) NULL,
  Last_Status TEXT NULL,
  KEY inventory_transactions_queue (Status, Number),
  KEY inventory_transactions_source (Source_Document)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- One line per movement of a transaction; Action is "In", "Out", "Cost",
-- "Ordered" or "Committed".
CREATE TABLE inventory_transactions_detail (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Inventory_Transaction_Id VARCHAR(10) NULL,
  Line INT NULL,
  Company VARCHAR(10) NULL,
  Action VARCHAR(20) NULL,
  Warehouse_Id VARCHAR(50) NULL,
  Item_Id VARCHAR(50) NULL,
  Stock_Batch VARCHAR(50) NULL,
  Item_Serial VARCHAR(100) NULL,
  Quantity DECIMAL(18,4) NULL,
  Ordered DECIMAL(18,4) NULL,
  Committed DECIMAL(18,4) NULL,
  Value DECIMAL(18,4) NULL,
  Unit_Cost DECIMAL(18,4) NULL,
  Unit_Cost_Price DECIMAL(18,4) NULL,
  Inventory_Stock_Id VARCHAR(10) NULL,
  Identification TEXT NULL,
  Customs VARCHAR(100) NULL,
  Customs_Declaration VARCHAR(100) NULL,
  Customs_Declaration_Date DATETIME NULL,
  BaseItem_Currency_Id VARCHAR(10) NULL,
  BaseItem_Currency_Exchange DECIMAL(18,4) NULL,
  BaseItem_Unit_Cost_Price DECIMAL(18,4) NULL,
  Detail_Notes TEXT NULL,
  KEY inventory_transactions_detail_lines (Inventory_Transaction_Id, Line)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The kardex entries: the current totals of one company and key
-- (warehouse, item and, as the item's kardex type asks, batch and serial).
CREATE TABLE inventory_kardex (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Kardex_Unique_Code VARCHAR(255) NOT NULL,
  Company VARCHAR(10) NOT NULL,
  Warehouse_Id VARCHAR(50) NULL,
  Item_Id VARCHAR(50) NULL,
  Stock_Batch VARCHAR(50) NULL,
  Item_Serial VARCHAR(100) NULL,
  DateTime DATETIME NULL,
  Stock_OnHand DECIMAL(18,4) NULL,
  Stock_OnHandValue DECIMAL(18,4) NULL,
  Stock_OnHandAveragePrice DECIMAL(18,4) NULL,
  Stock_OnOrder DECIMAL(18,4) NULL,
  Stock_Committed DECIMAL(18,4) NULL,
  UNIQUE KEY inventory_kardex_key (Company, Kardex_Unique_Code)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The kardex ledger: an opening row ("Inicial"/"Begin"), then one row per
-- posted line with the balances after it; Status 70 (Cleared 0) on the
-- entry's last row, 71 (Cleared 1) on the rows before it.
CREATE TABLE inventory_kardex_detail (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Inventory_Kardex_Id VARCHAR(10) NULL,
  Company VARCHAR(10) NULL,
  Line INT NULL,
  DateTime DATETIME NULL,
  Source_Document VARCHAR(50) NULL,
  Source_Line INT NULL,
  Type_Code VARCHAR(20) NULL,
  Quantity DECIMAL(18,4) NULL,
  Value DECIMAL(18,4) NULL,
  Stock_OnOrder DECIMAL(18,4) NULL,
  Stock_Committed DECIMAL(18,4) NULL,
  Stock_OnHand DECIMAL(18,4) NULL,
  Stock_OnHandValue DECIMAL(18,4) NULL,
  Stock_OnHandAveragePrice DECIMAL(18,4) NULL,
  Cleared SMALLINT NULL,
  Status SMALLINT NULL,
  KEY inventory_kardex_detail_last (Inventory_Kardex_Id, Status)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- A document's stock-relevant lines, rebuilt whole each time the document
-- moves stock (TProcessInventoryPS): the movement (Type_Code "Ordered",
-- "In", "Committed", "Out"), the document's warehouse, the line's item,
-- batch and serial text, quantity and value in local currency;
-- Purchases_Inventory_Id is the line or row it was made from.
CREATE TABLE purchases_sales_inventory (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Purchases_Sales_Id VARCHAR(10) NULL,
  Line INT NULL,
  Type_Code VARCHAR(20) NULL,
  Item_Id VARCHAR(50) NULL,
  Warehouse_Id VARCHAR(50) NULL,
  Stock_Batch VARCHAR(50) NULL,
  Item_Serial VARCHAR(100) NULL,
  Quantity DECIMAL(18,4) NULL,
  Value DECIMAL(18,4) NULL,
  Value_Original DECIMAL(18,4) NULL,
  Purchases_Inventory_Id VARCHAR(10) NULL,
  Status SMALLINT NULL,
  KEY purchases_sales_inventory_document (Purchases_Sales_Id, Line)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- One line per concept of a stored CFDI, matched to its concept by Line
-- (from 1, in document order) and rewritten in place by TProcessCFDIs: a
-- kept line keeps its Id and the columns others fill (Detail_User_Field1,
-- the add-ons' classifications). Tax slots 1-3 transferred, 1-2 retained,
-- Null when the concept has no such tax.
CREATE TABLE electronic_invoice_detail (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Electronic_Invoice_Id VARCHAR(10) NULL,
  Company VARCHAR(10) NULL,
  Line INT NULL,
  Cantidad DECIMAL(19,4) NULL,
  Unidad VARCHAR(100) NULL,
  NoIdentificacion VARCHAR(100) NULL,
  Description TEXT NULL,
  ValorUnitario DECIMAL(19,4) NULL,
  Importe DECIMAL(19,4) NULL,
  Descuento DECIMAL(19,4) NULL,
  SAT_ClaveProdServ VARCHAR(10) NULL,
  SAT_ClaveUnidad VARCHAR(10) NULL,
  Impuestos_Traslado1_Clave VARCHAR(5) NULL,
  Impuestos_Traslado1_Porcentaje DECIMAL(19,4) NULL,
  Impuestos_Traslado1_Importe DECIMAL(19,4) NULL,
  Impuestos_Traslado1_Base DECIMAL(19,4) NULL,
  Impuestos_Traslado1_TipoFactor VARCHAR(10) NULL,
  Impuestos_Traslado2_Clave VARCHAR(5) NULL,
  Impuestos_Traslado2_Porcentaje DECIMAL(19,4) NULL,
  Impuestos_Traslado2_Importe DECIMAL(19,4) NULL,
  Impuestos_Traslado2_Base DECIMAL(19,4) NULL,
  Impuestos_Traslado2_TipoFactor VARCHAR(10) NULL,
  Impuestos_Traslado3_Clave VARCHAR(5) NULL,
  Impuestos_Traslado3_Porcentaje DECIMAL(19,4) NULL,
  Impuestos_Traslado3_Importe DECIMAL(19,4) NULL,
  Impuestos_Traslado3_Base DECIMAL(19,4) NULL,
  Impuestos_Traslado3_TipoFactor VARCHAR(10) NULL,
  Impuestos_Retencion1_Clave VARCHAR(5) NULL,
  Impuestos_Retencion1_Porcentaje DECIMAL(19,4) NULL,
  Impuestos_Retencion1_Importe DECIMAL(19,4) NULL,
  Impuestos_Retencion1_Base DECIMAL(19,4) NULL,
  Impuestos_Retencion1_TipoFactor VARCHAR(10) NULL,
  Impuestos_Retencion2_Clave VARCHAR(5) NULL,
  Impuestos_Retencion2_Porcentaje DECIMAL(19,4) NULL,
  Impuestos_Retencion2_Importe DECIMAL(19,4) NULL,
  Impuestos_Retencion2_Base DECIMAL(19,4) NULL,
  Impuestos_Retencion2_TipoFactor VARCHAR(10) NULL,
  -- Free text of the client's own (a delivery-note number, say).
  Detail_User_Field1 VARCHAR(255) NULL,
  -- The Ekvo client's classification of the line (addons/ekvo): its pawn
  -- line and class of income read from the description, the pawn line whose
  -- daily sales matched, the daily operation it is linked to, and the sales
  -- figures copied from that day (with the smelting sales apart).
  xx_ramo VARCHAR(50) NULL,
  xx_ramo2 VARCHAR(50) NULL,
  xx_clasificacion VARCHAR(50) NULL,
  xx_operacion_diaria_id VARCHAR(10) NULL,
  xx_capital DECIMAL(19,4) NULL, xx_comision DECIMAL(19,4) NULL, xx_interes DECIMAL(19,4) NULL,
  xx_remanente DECIMAL(19,4) NULL, xx_iva DECIMAL(19,4) NULL, xx_apartados_liquidados DECIMAL(19,4) NULL,
  xx_capital_fundicion DECIMAL(19,4) NULL, xx_comision_fundicion DECIMAL(19,4) NULL,
  xx_interes_fundicion DECIMAL(19,4) NULL, xx_remanente_fundicion DECIMAL(19,4) NULL,
  xx_iva_fundicion DECIMAL(19,4) NULL,
  xx_capital_fundicion_un_dia DECIMAL(19,4) NULL, xx_comision_fundicion_un_dia DECIMAL(19,4) NULL,
  xx_interes_fundicion_un_dia DECIMAL(19,4) NULL, xx_remanente_fundicion_un_dia DECIMAL(19,4) NULL,
  xx_iva_fundicion_un_dia DECIMAL(19,4) NULL,
  KEY electronic_invoice_detail_invoice (Electronic_Invoice_Id, Line)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The payments complement of a stored payment CFDI: one master row per
-- Pago, one detail row per DoctoRelacionado (Line from 1 within its Pago).
CREATE TABLE electronic_invoice_pago_master (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Electronic_Invoice_Id VARCHAR(10) NULL,
  Company VARCHAR(10) NULL,
  Version VARCHAR(10) NULL,
  FechaPago VARCHAR(30) NULL,
  FormaDePagoP VARCHAR(5) NULL,
  MonedaP VARCHAR(5) NULL,
  TipoCambioP DOUBLE NULL,
  Monto DOUBLE NULL,
  NumOperacion VARCHAR(100) NULL,
  RfcEmisorCtaOrd VARCHAR(13) NULL,
  NomBancoOrdExt VARCHAR(300) NULL,
  CtaOrdenante VARCHAR(50) NULL,
  RfcEmisorCtaBen VARCHAR(13) NULL,
  CtaBeneficiario VARCHAR(50) NULL,
  TipoCadPago VARCHAR(5) NULL,
  CertPago TEXT NULL,
  CadPago TEXT NULL,
  SelloPago TEXT NULL,
  KEY electronic_invoice_pago_master_invoice (Electronic_Invoice_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE electronic_invoice_pago_detail (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Electronic_invoice_pago_master_id VARCHAR(10) NULL,
  Company VARCHAR(10) NULL,
  Line INT NULL,
  IdDocumento VARCHAR(40) NULL,
  Serie VARCHAR(25) NULL,
  Folio VARCHAR(40) NULL,
  MonedaDR VARCHAR(5) NULL,
  TipoCambioDR DOUBLE NULL,
  MetodoDePagoDR VARCHAR(5) NULL,
  NumParcialidad INT NULL,
  ImpSaldoAnt DOUBLE NULL,
  ImpPagado DOUBLE NULL,
  ImpSaldoInsoluto DOUBLE NULL,
  KEY electronic_invoice_pago_detail_master (Electronic_invoice_pago_master_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The related CFDI of a stored CFDI 3.3, one row per CfdiRelacionado.
CREATE TABLE electronic_invoice_cfdis_relacionados (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Electronic_Invoice_Id VARCHAR(10) NULL,
  Company VARCHAR(10) NULL,
  TipoRelacion VARCHAR(5) NULL,
  UUID VARCHAR(40) NULL,
  KEY electronic_invoice_cfdis_relacionados_invoice (Electronic_Invoice_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The fuel account statement of a stored CFDI, one row per fuel concept
-- (Line from 1). Written once per CFDI: later processes add to these rows.
CREATE TABLE electronic_invoice_combustibles_conceptos (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Electronic_Invoice_Id VARCHAR(10) NULL,
  Company VARCHAR(10) NULL,
  Fecha_UUID DATETIME NULL,
  Line INT NULL,
  Identificador VARCHAR(100) NULL,
  Fecha DATETIME NULL,
  RFC VARCHAR(13) NULL,
  ClaveEstacion VARCHAR(20) NULL,
  TAR VARCHAR(20) NULL,
  Cantidad DOUBLE NULL,
  NoIdentificacion VARCHAR(100) NULL,
  Unidad VARCHAR(50) NULL,
  NombreCombustible VARCHAR(300) NULL,
  FolioOperacion VARCHAR(100) NULL,
  ValorUnitario DECIMAL(19,6) NULL,
  Importe DECIMAL(19,6) NULL,
  Traslados1Impuesto VARCHAR(10) NULL,
  Traslados1TasaoCuota VARCHAR(20) NULL,
  Traslados1Importe DOUBLE NULL,
  Traslados2Impuesto VARCHAR(10) NULL,
  Traslados2TasaoCuota VARCHAR(20) NULL,
  Traslados2Importe DOUBLE NULL,
  KEY electronic_invoice_combustibles_invoice (Electronic_Invoice_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The meal-voucher complement of a stored CFDI: one master row, one detail
-- row per voucher. Written once per CFDI.
CREATE TABLE electronic_invoice_valesdespensa_master (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Electronic_Invoice_Id VARCHAR(10) NULL,
  Company VARCHAR(10) NULL,
  Version VARCHAR(10) NULL,
  tipoOperacion VARCHAR(20) NULL,
  registroPatronal VARCHAR(20) NULL,
  numeroDeCuenta VARCHAR(20) NULL,
  total DOUBLE NULL,
  KEY electronic_invoice_valesdespensa_master_invoice (Electronic_Invoice_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE electronic_invoice_valesdespensa_detail (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Electronic_Invoice_Id VARCHAR(10) NULL,
  Company VARCHAR(10) NULL,
  identificador VARCHAR(20) NULL,
  Fecha DATETIME NULL,
  rfc VARCHAR(13) NULL,
  curp VARCHAR(18) NULL,
  nombre VARCHAR(100) NULL,
  numSeguridadSocial VARCHAR(15) NULL,
  importe DOUBLE NULL,
  KEY electronic_invoice_valesdespensa_detail_invoice (Electronic_Invoice_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The payroll complement 1.2 of a stored CFDI: one row, and one detail row
-- per perception ("P"), deduction ("D") and other payment ("O").
CREATE TABLE electronic_invoice_nomina (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Electronic_Invoice_Id VARCHAR(10) NULL,
  Company VARCHAR(10) NULL,
  Version VARCHAR(10) NULL,
  TipoNomina VARCHAR(5) NULL,
  FechaPago DATE NULL,
  FechaInicialPago DATE NULL,
  FechaFinalPago DATE NULL,
  NumDiasPagados DOUBLE NULL,
  TotalPercepciones DOUBLE NULL,
  TotalDeducciones DOUBLE NULL,
  TotalOtrosPagos DOUBLE NULL,
  Emisor_Curp VARCHAR(18) NULL,
  Emisor_RegistroPatronal VARCHAR(20) NULL,
  Emisor_RfcPatronOrigen VARCHAR(13) NULL,
  Receptor_Curp VARCHAR(18) NULL,
  Receptor_NumSeguridadSocial VARCHAR(15) NULL,
  Receptor_FechaInicioRelLaboral DATE NULL,
  Receptor_Antiguedad VARCHAR(20) NULL,
  Receptor_TipoContrato VARCHAR(5) NULL,
  Receptor_Sindicalizado VARCHAR(5) NULL,
  Receptor_TipoJornada VARCHAR(5) NULL,
  Receptor_TipoRegimen VARCHAR(5) NULL,
  Receptor_NumEmpleado VARCHAR(15) NULL,
  Receptor_Departamento VARCHAR(100) NULL,
  Receptor_Puesto VARCHAR(100) NULL,
  Receptor_RiesgoPuesto VARCHAR(5) NULL,
  Receptor_PeriodicidadPago VARCHAR(5) NULL,
  Receptor_Banco VARCHAR(5) NULL,
  Receptor_CuentaBancaria VARCHAR(20) NULL,
  Receptor_SalarioBaseCotApor DOUBLE NULL,
  Receptor_SalarioDiarioIntegrado DOUBLE NULL,
  Receptor_ClaveEntFed VARCHAR(5) NULL,
  Percepciones_TotalSueldos DOUBLE NULL,
  Percepciones_TotalSeparacionIndemnizacion DOUBLE NULL,
  Percepciones_TotalJubilacionPensionRetiro DOUBLE NULL,
  Percepciones_TotalGravado DOUBLE NULL,
  Percepciones_TotalExento DOUBLE NULL,
  KEY electronic_invoice_nomina_invoice (Electronic_Invoice_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE electronic_invoice_nomina_detail (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Electronic_Invoice_Id VARCHAR(10) NULL,
  Company VARCHAR(10) NULL,
  Tipo VARCHAR(1) NULL,
  TipoPercepcionDeduccionOtroPago VARCHAR(5) NULL,
  Clave VARCHAR(20) NULL,
  Concepto VARCHAR(100) NULL,
  ImporteGravado DOUBLE NULL,
  ImporteExento DOUBLE NULL,
  Importe DOUBLE NULL,
  KEY electronic_invoice_nomina_detail_invoice (Electronic_Invoice_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Stock rows: per item and warehouse and, as the item's Inventory_Control
-- asks, serial number (Identification) and customs declaration, a chain of
-- rows; the current one has Record_Cancelled 0, each posted movement cancels
-- it and adds its successor. Available = Ending_Inventory - Reserved_Quantity.
CREATE TABLE inventory_stock (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Item_Id VARCHAR(50) NULL,
  Warehouse_Id VARCHAR(50) NULL,
  Line INT NULL,
  DateTime DATETIME NULL,
  Source_Type_Code VARCHAR(20) NULL,
  Source_Number INT NULL,
  Source_Line INT NULL,
  Inventory_transaction_id VARCHAR(10) NULL,
  Beginning_Inventory DECIMAL(18,4) NULL,
  Quantity_In DECIMAL(18,4) NULL,
  Quantity_Out DECIMAL(18,4) NULL,
  Ending_Inventory DECIMAL(18,4) NULL,
  Reserved_Quantity DECIMAL(18,4) NULL,
  Unit_cost_price DECIMAL(18,4) NULL,
  BaseItem_Currency_Id VARCHAR(10) NULL,
  BaseItem_Currency_Exchange DECIMAL(18,4) NULL,
  BaseItem_Unit_Cost_Price DECIMAL(18,4) NULL,
  Identification VARCHAR(100) NULL,
  Customs VARCHAR(100) NULL,
  Customs_Declaration VARCHAR(100) NULL,
  Customs_Declaration_Date DATETIME NULL,
  Detail_Notes TEXT NULL,
  Record_Cancelled SMALLINT NULL,
  -- The sales order that last reserved on the row.
  Purchases_sales_Id VARCHAR(10) NULL,
  KEY inventory_stock_current (Item_Id, Warehouse_Id, Record_Cancelled)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The valuation of an item over all its warehouses: a chain of rows (Layer
-- 0, the moving average), the current one Record_Cancelled 0.
CREATE TABLE inventory_stock_valuation (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Item_Id VARCHAR(50) NULL,
  Layer INT NULL,
  Line INT NULL,
  DateTime DATETIME NULL,
  Source_Type_Code VARCHAR(20) NULL,
  Source_Number INT NULL,
  Source_Line INT NULL,
  Inventory_transaction_id VARCHAR(10) NULL,
  Beginning_Inventory DECIMAL(18,4) NULL,
  Beginning_Unit_Cost DECIMAL(18,4) NULL,
  Quantity_In DECIMAL(18,4) NULL,
  Quantity_Out DECIMAL(18,4) NULL,
  Last_Unit_Cost DECIMAL(18,4) NULL,
  Ending_Inventory DECIMAL(18,4) NULL,
  Ending_Unit_Cost DECIMAL(18,4) NULL,
  Record_Cancelled SMALLINT NULL,
  KEY inventory_stock_valuation_current (Item_Id, Record_Cancelled)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The company's own bank accounts (treasury_our_account: the account number
-- as the bank writes it, its bank and currency) and the banks, whose
-- Config_File is the INI layout of their statement files.
CREATE TABLE banks (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Code VARCHAR(20) NULL,
  Name VARCHAR(100) NULL,
  Config_File LONGTEXT NULL,
  -- The tax authority's key of the bank (payroll CFDI "Banco").
  Bank VARCHAR(10) NULL,
  -- The bank's description as a ledger auxiliary ("SYNCZLKGLAUX").
  Description VARCHAR(255) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE treasury_our_account (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Bank_Id VARCHAR(10) NULL,
  Account_Number VARCHAR(50) NULL,
  Currency_Id VARCHAR(10) NULL,
  Description VARCHAR(100) NULL,
  KEY treasury_our_account_number (Company, Account_Number)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Bank statement lines, one per movement of a statement file or upload
-- (Status: KVX.Status.Treasury.h). Unique_Id is the movement's duplicate key
-- within its account.
CREATE TABLE treasury_bank_statement (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Bank_Account_Id VARCHAR(10) NULL,
  DateTime DATETIME NULL,
  Description VARCHAR(500) NULL,
  Document VARCHAR(100) NULL,
  Deposit DECIMAL(18,4) NULL,
  Withdrawal DECIMAL(18,4) NULL,
  Balance DECIMAL(18,4) NULL,
  Unique_Id VARCHAR(255) NULL,
  Status SMALLINT NULL,
  Capital DECIMAL(18,4) NULL,
  Interest_Income DECIMAL(18,4) NULL,
  Retention_Taxes DECIMAL(18,4) NULL,
  Investment_WithDrawal DECIMAL(18,4) NULL,
  Commissions DECIMAL(18,4) NULL,
  Tax_Commissions DECIMAL(18,4) NULL,
  GL_Account_Id VARCHAR(50) NULL,
  Customer_Supplier_Contact_Legal_Entity_Id VARCHAR(10) NULL,
  Type_Doc VARCHAR(10) NULL,
  Last_Status TEXT NULL,
  KEY treasury_bank_statement_key (Bank_Account_Id, Unique_Id),
  KEY treasury_bank_statement_day (Bank_Account_Id, DateTime, Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- What identifies a contact in a bank statement line: its bank account
-- number, a text of the bank's descriptions and tags (one, or several
-- separated by commas) looked for in the line's description or reference.
CREATE TABLE treasury_contacts_accounts (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Contact_Id VARCHAR(10) NULL,
  Account_Number VARCHAR(50) NULL,
  Description VARCHAR(255) NULL,
  Tags VARCHAR(1000) NULL,
  KEY treasury_contacts_accounts_company (Company)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The documents a statement line settles, one row each (Status 0 written).
CREATE TABLE treasury_bank_statement_link (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Treasury_Bank_Statement_Id VARCHAR(10) NULL,
  Purchases_Sales_Id VARCHAR(10) NULL,
  Clearing_Amount DECIMAL(18,4) NULL,
  Status SMALLINT NULL,
  KEY treasury_bank_statement_link_line (Treasury_Bank_Statement_Id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The inbox queue: one row per file taken from the entity's inbox folders.
-- Action names the queue that takes it (compared without regard to case);
-- Status 10 taken in, then 70 done, 9 failed or refused (the reason in
-- Last_Status), 75 left in the mailbox. A PDF's bytes are in the attachments
-- row Attachments_id names; a spreadsheet's in the one linked to the row.
CREATE TABLE files_inbox (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Source VARCHAR(20) NULL,
  Action VARCHAR(50) NULL,
  File_Name VARCHAR(255) NULL,
  File_Layout VARCHAR(20) NULL,
  File_Text LONGTEXT NULL,
  Attachments_id VARCHAR(10) NULL,
  Status SMALLINT NULL,
  Upload_DateTime DATETIME NULL,
  Last_Status TEXT NULL,
  Last_Status_Info TEXT NULL,
  Retries INT NULL,
  Next_Retry DATETIME NULL,
  KEY files_inbox_queue (Action, Status, Upload_DateTime),
  KEY files_inbox_name (File_Name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Files a process leaves for the front end to take (Action "Download"): the
-- retention emission's printed PDF (File) and stamped XML (File_Text) of a
-- document, each a row at Status 10.
CREATE TABLE files_outbox (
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

-- Mail queued for another program to send (Folder "Sent", Status 10), its
-- files in `attachments` (Link_Source "eMail", Link_Id the message's Id).
CREATE TABLE email_messages (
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

-- Depreciation and amortization entries of the fixed assets; the released
-- ones (10) of type "LRA" post their journal once their date has come
-- (process/sales/processJournalOnlyRecords.h): 70 posted, 9 failed.
CREATE TABLE fixed_assets_depreciation_amortization (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Status INT NULL,
  Last_Status TEXT NULL,
  Fixed_Assets_Items_Id VARCHAR(10) NULL,
  Depreciation_Amortization_Type VARCHAR(10) NULL,
  Date DATETIME NULL,
  Amount DECIMAL(18,6) NULL,
  KEY fixed_assets_depreciation_amortization_status (Status, Date)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- CFDI XML files that another system stores for the entity (Source "EMI"
-- issued, "REC" received; Status 70 accepted); only read here, by the CFDI
-- zip export (process/inbox/processCFDiDownLoad.h).
CREATE TABLE sat_cfds_xmls (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Source VARCHAR(10) NULL,
  Status INT NULL,
  Serie VARCHAR(25) NULL,
  Folio VARCHAR(40) NULL,
  Date DATETIME NULL,
  Sender_TaxId VARCHAR(13) NULL,
  Receptor_TaxId VARCHAR(13) NULL,
  PAC_UUID VARCHAR(40) NULL,
  XML LONGTEXT NULL,
  KEY sat_cfds_xmls_month (Company, Source, Status, Date)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Workbook imports (process/importer/processImportDataFiles.h): the
-- workbook (File: a zip archive whose first entry is it), the sheets of the
-- first and second target, the definition INI text (Long_Parameters_0) and
-- the import's log. Status 10 queued, 70 imported, 9 failed (nothing stored).
CREATE TABLE import_data_files (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Status SMALLINT NULL,
  Long_Parameters_0 LONGTEXT NULL,
  Sheet1 VARCHAR(100) NULL,
  Sheet2 VARCHAR(100) NULL,
  File LONGBLOB NULL,
  File_Name VARCHAR(255) NULL,
  Import_Log LONGTEXT NULL,
  KEY import_data_files_queue (Status)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- A client's own list of its customers (by its customer code) and their
-- mail, read when the inbox makes the client's sales documents: a customer
-- without a mail address takes the one listed here.
CREATE TABLE xx_contacts_external (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Code VARCHAR(50) NULL,
  email VARCHAR(255) NULL,
  KEY xx_contacts_external_code (Code)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The Feltrux client's real-estate sales: contracts (a second contract's
-- instalments collected together with one's own through Id_Adicionales),
-- the parties who signed each, the schedule of instalments (pending while
-- Cargos exceeds Abonos), the money movements of the payments applied to
-- them, the projects and their units with their cash prices.
CREATE TABLE xx_contratos (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Numero_Contrato INT NULL,
  Id_Adicionales VARCHAR(10) NULL,
  KEY xx_contratos_number (Company, Numero_Contrato)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE xx_clientes_firma (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  id_contrato VARCHAR(10) NULL,
  contacto VARCHAR(50) NULL,
  KEY xx_clientes_firma_contract (id_contrato)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE xx_programacion_de_cobros (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Id_master VARCHAR(10) NULL,
  Company VARCHAR(10) NULL,
  Cargos DECIMAL(19,4) NULL,
  Abonos DECIMAL(19,4) NULL,
  fecha_vencimiento DATE NULL,
  KEY xx_programacion_de_cobros_contract (Id_master, fecha_vencimiento)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE xx_movtos_dinero (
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

CREATE TABLE xx_centro_de_costos (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Nombre VARCHAR(255) NULL,
  KEY xx_centro_de_costos_name (Company, Nombre)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE xx_inmuebles (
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

-- The fuel stimulus of received CFDI: the fuels a company takes part with
-- (Type "ESTIMULO", by the name its suppliers write), the reduced quota per
-- litre of each day, the yearly totals per fuel group with five amounts per
-- month (MM_Importe ... MM_Estimulo), and the state of each fuel concept and
-- CFDI line (Status_Process: 60 waiting, 0 done, 9 no quota for its day).
CREATE TABLE electronic_invoice_whitelist (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Type VARCHAR(20) NULL,
  Description VARCHAR(300) NULL,
  White_List SMALLINT NULL,
  Grouper VARCHAR(100) NULL,
  KEY electronic_invoice_whitelist_name (Company, Type, Description)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE sat_estimulos_fiscales_cuotas (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Fecha DATE NULL,
  Cuota_Disminuida DECIMAL(19,4) NULL,
  KEY sat_estimulos_fiscales_cuotas_day (Company, Fecha)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE electronic_invoice_combustibles_acumulado (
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
  ADD COLUMN Type_Code VARCHAR(20) NULL,
  ADD COLUMN Agrupador VARCHAR(100) NULL,
  ADD COLUMN Cuota DECIMAL(19,4) NULL,
  ADD COLUMN Estimulo DECIMAL(19,4) NULL,
  ADD COLUMN Electronic_Invoice_Acumulado_Id VARCHAR(10) NULL,
  ADD COLUMN Status_Process INT NULL DEFAULT 60,
  ADD KEY electronic_invoice_combustibles_waiting (Company, Status_Process);
ALTER TABLE electronic_invoice_detail ADD COLUMN Status_Process INT NULL;

-- The senders of a company's received CFDI watched against the tax
-- authority's lists (BlackList_date: the final resolution's date), and each
-- CFDI's sender situation on the Article 69-B list.
CREATE TABLE electronic_invoice_blacklist (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Sender_TaxId VARCHAR(13) NULL,
  BlackList_date DATETIME NULL,
  KEY electronic_invoice_blacklist_sender (Company, Sender_TaxId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
ALTER TABLE electronic_invoice ADD COLUMN Status_SAT_69B VARCHAR(100) NULL,
  ADD KEY electronic_invoice_sender (Company, Sender_TaxId);

-- Group codes a document names (purchases_sales_master.User_Group_Code1):
-- the code's text in Item.
CREATE TABLE group_codes (
  Id VARCHAR(50) NOT NULL PRIMARY KEY,
  Item VARCHAR(255) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The Ekvo client's daily operations: one xx_operacion_diaria row per
-- company, branch (business_units.Id), day and pawn line ("Alhajas", "Plata",
-- "Varios", "Relojes", "Autos"), loaded from the client's operation
-- workbooks; the day's master row; the branches' cash closings and their
-- origin lines (filled by the client); the queued bank transactions.
-- Status codes: addons/ekvo/KVX.Status.Ekvo.h.
CREATE TABLE xx_operacion_diaria (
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

CREATE TABLE xx_operacion_diaria_master (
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

CREATE TABLE xx_ekvo_cierre_caja (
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

CREATE TABLE xx_ekvo_cierre_caja_origen (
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

-- The Ekvo client's journal-to-invoice check: one row per run, branch and
-- pawn line, the month's posted credits on the checked accounts against the
-- subtotal of the invoice filed for them; Last_Status empty when they agree.
CREATE TABLE inv_batch (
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

CREATE TABLE bank_transaction_master (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Company VARCHAR(10) NULL,
  Status SMALLINT NULL,
  Last_Status TEXT NULL,
  KEY bank_transaction_master_status (Status)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE bank_transaction_detail (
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

-- The Ekvo client's account assignment of its journals: one row per company
-- and pawn line ("Alhajas", "Plata", "Varios", "Relojes", "Autos") with the
-- accounts of the operations journal's lines, and one per company for the
-- cash desk ("Caja"); an empty account gives a line without account.
CREATE TABLE xx_operacion_cuentas_contab (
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
