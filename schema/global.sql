-- The global database: one per installation, shared by every process server.
-- Applied by scripts/run to a new global database and by the test fixture to
-- each test's own global database. Tables keep the names the system uses.

-- Row 1 holds the installation's parameter text (INI).
CREATE TABLE config (
  Id INT NOT NULL PRIMARY KEY,
  Config_File LONGTEXT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- One row per entity (tenant): its database and how the process servers
-- serve it.
CREATE TABLE entities (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Name VARCHAR(255) NULL,
  Database_Connection VARCHAR(64) NULL,
  Last_Access DATETIME NULL,
  ProcessServer_Number INT NULL,
  ProcessServer_InActive SMALLINT NULL,
  -- The run mark: 0 or NULL idle, 10 running (server/KVX.Status.Entities.h).
  ProcessServer_LastStatus SMALLINT NULL,
  ProcessServer_LastStatus_Description VARCHAR(255) NULL,
  ProcessServer_LastDateTime DATETIME NULL,
  ProcessServer_LastId VARCHAR(10) NULL,
  ProcessServer_LastVars LONGTEXT NULL,
  -- The entity's stamping-provider key, used by companies set to "Default".
  Sat_Pac_Cfdi VARCHAR(20) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- One row per process server ("Server" + its number).
CREATE TABLE process_server (
  Id VARCHAR(20) NOT NULL PRIMARY KEY,
  Last_DateTime DATETIME NULL,
  Last_Status VARCHAR(255) NULL,
  PowerOFF SMALLINT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The queue of requested reports of every entity. Status: 10 queued, 11
-- taken by the server in ProcessServer_Number, 70 produced, 9 failed
-- (process/reports/KVX.Status.Reports.h).
CREATE TABLE reports (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Status SMALLINT NULL,
  Priority INT NULL,
  DateTime_Request DATETIME NULL,
  ProcessServer_Number INT NULL,
  Entity_Database VARCHAR(64) NULL,
  Entity_Id VARCHAR(10) NULL,
  Process_Report_Id VARCHAR(10) NULL,
  Last_Status TEXT NULL,
  KEY reports_queue (Status, Priority, DateTime_Request)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The tax authority's catalogues: currencies (Id = the currency code;
-- Decimales, the decimals of its amounts) and payment forms (c_FormaPago,
-- the authority's code).
CREATE TABLE sat_moneda (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Description VARCHAR(255) NULL,
  Decimales INT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE sat_formapago (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  c_FormaPago VARCHAR(5) NULL,
  Description VARCHAR(255) NULL,
  Descripcion VARCHAR(255) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- CFDI relation types (c_TipoRelacion).
CREATE TABLE sat_tiporelacion (
  Id VARCHAR(5) NOT NULL PRIMARY KEY,
  Descripcion VARCHAR(255) NULL,
  c_TipoRelacion VARCHAR(5) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The catalogues whose texts the printed CFDI shows beside the codes
-- (id = the authority's code, not unique: a code may come again with
-- another period of validity; Descripcion, for units Nombre, the text).
CREATE TABLE sat_tipodecomprobante (
  id VARCHAR(5) NOT NULL,
  Descripcion VARCHAR(255) NULL,
  KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE sat_metodopago (
  id VARCHAR(5) NOT NULL,
  Descripcion VARCHAR(255) NULL,
  KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE sat_regimenfiscal (
  id VARCHAR(5) NOT NULL,
  Descripcion VARCHAR(255) NULL,
  KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE sat_usocfdi (
  id VARCHAR(5) NOT NULL,
  Descripcion VARCHAR(255) NULL,
  KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE sat_claveprodserv (
  id VARCHAR(10) NOT NULL,
  Descripcion VARCHAR(255) NULL,
  KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE sat_claveunidad (
  id VARCHAR(5) NOT NULL,
  Nombre VARCHAR(255) NULL,
  KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The tax authority's grouping codes of the e-accounting chart of accounts
-- (Codigo_agrupador, "102.01"; Grouper, the code's group).
CREATE TABLE sat_cuentas_codigos_agrupadores (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  Grouper VARCHAR(50) NULL,
  Codigo_agrupador VARCHAR(20) NULL,
  Descripcion VARCHAR(255) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE sat_impuesto (
  id VARCHAR(5) NOT NULL,
  Descripcion VARCHAR(255) NULL,
  KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The tax authority's zip codes and the state each lies in (c_Estado:
-- BCN, SON, ...).
CREATE TABLE sat_codigopostal (
  c_CodigoPostal VARCHAR(5) NOT NULL PRIMARY KEY,
  c_Estado VARCHAR(3) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The tax authority's lists of taxpayers, shared by every entity: the
-- complete Article 69-B list (replaced whole by each upload, in one
-- transaction) and the list of final resolutions (filled outside this
-- server).
CREATE TABLE sat_lista_negra_69b (
  Id VARCHAR(10) NOT NULL PRIMARY KEY,
  RFC VARCHAR(13) NULL,
  Nombre VARCHAR(500) NULL,
  Situacion_contribuyente VARCHAR(100) NULL,
  KEY sat_lista_negra_69b_rfc (RFC)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE sat_lista_negra (
  rfc VARCHAR(13) NULL,
  Fecha_resolucion_definitiva DATETIME NULL,
  KEY sat_lista_negra_rfc (rfc)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
