-- The local demo set-up of scripts/run: the global parameter row, this
-- server's row, the catalogue rows its invoice prints and one entity served
-- by server 1 whose database is the demo entity database, with one company
-- and one sales invoice queued for emission (electronic_invoice at 10,
-- Queued in process/emission/KVX.Status.ElectronicInvoice.h) on the offline
-- test provider "MvxTest".
-- @GLOBAL@ and @ENTITY@ are replaced by the database names.
--
-- The company's seal certificate (certificates row CERTDEMO01) is not here:
-- scripts/run adds it from the tax authority's test certificate in the SAT
-- folder (ZZZ_SAT_DIR) with zzz-certificate-row, in the same run as this
-- file, so the invoice is never queued without it.
-- The parameter row and the server's row may be there already (a server
-- started before the demo was created makes its own row).
INSERT IGNORE INTO `@GLOBAL@`.config (Id, Config_File) VALUES (1, '');
INSERT IGNORE INTO `@GLOBAL@`.process_server (Id, Last_Status, PowerOFF) VALUES ('Server1', '', 0);
INSERT INTO `@GLOBAL@`.entities (Id, Name, Database_Connection, ProcessServer_Number, ProcessServer_InActive,
                                 ProcessServer_LastStatus, Sat_Pac_Cfdi)
  VALUES ('demo000001', 'Demo', '@ENTITY@', 1, 0, 0, 'MvxTest');

-- The emission copies each stamped XML to
-- <InBox>/demo000001/democo0001/result/; no mail (the demo has no mail
-- service).
INSERT INTO `@ENTITY@`.database_config (Id, Config_File)
  VALUES ('demo000001', '[processCfdi32Emission]\r\nAddPDF_to_OutboxResult=true\r\n[EMail]\r\nTurnOFF=true\r\n');
-- The company: the tax authority's test taxpayer, provider "Default" (the
-- entity's key).
INSERT INTO `@ENTITY@`.legal_entities (Id, Name, Tax_Id, Config_File, Certificate_Id, Sat_Pac_Cfdi, PAC_User,
                                       PAC_Password)
  VALUES ('democo0001', 'Empresa Demo', 'EKU9003173C9', '[PurchasesSales]\r\nDecimalsDetail=2\r\n', 'CERTDEMO01',
          'Default', '', '');
-- The tax authority's catalogue rows of the codes the invoice's printout
-- shows (fiscal regime, CFDI use, payment form), with their published texts,
-- so that it reads "601-General de Ley Personas Morales"; a row of the code
-- already there (a loaded catalogue) is kept.
INSERT INTO `@GLOBAL@`.sat_regimenfiscal (id, Descripcion)
  SELECT '601', 'General de Ley Personas Morales' FROM DUAL
  WHERE NOT EXISTS (SELECT 1 FROM `@GLOBAL@`.sat_regimenfiscal WHERE id = '601');
INSERT INTO `@GLOBAL@`.sat_usocfdi (id, Descripcion)
  SELECT 'G03', 'Gastos en general' FROM DUAL
  WHERE NOT EXISTS (SELECT 1 FROM `@GLOBAL@`.sat_usocfdi WHERE id = 'G03');
INSERT IGNORE INTO `@GLOBAL@`.sat_formapago (Id, c_FormaPago, Descripcion)
  VALUES ('03', '03', 'Transferencia electrónica de fondos');
-- The sales invoice and its CFDI, dated inside the test certificate's
-- validity.
INSERT INTO `@ENTITY@`.purchases_sales_master (Id, Company, Status, Last_Status)
  VALUES ('SDEMO00001', 'democo0001', 10, 'OK');
INSERT INTO `@ENTITY@`.electronic_invoice (Id, Company, Unique_Id, Type_Code, Source_Type, Source_Id, Source_Text,
                                           Status, Last_Status)
  VALUES ('EDEMO00001', 'democo0001', 'DEMO-A-1', 'ECfdi33In', 'SIIn1', 'SDEMO00001',
          '[Comprobante]\r\nVersion=3.3\r\nSerie=A\r\nFolio=1\r\nFecha=2024-03-15T10:20:30\r\nFormaPago=03\r\nCondicionesDePago=Contado\r\nSubTotal=1000\r\nDescuento=0\r\nMoneda=MXN\r\nTipoCambio=1.000000\r\nTotal=1160.00\r\nTipoDeComprobante=I\r\nMetodoPago=PUE\r\nLugarExpedicion=42501\r\n[Emisor]\r\nRfc=EKU9003173C9\r\nNombre=ESCUELA KEMPER URGATE\r\nRegimenFiscal=601\r\n[Receptor]\r\nRfc=URE180429TM6\r\nNombre=UNIVERSIDAD ROBOTICA ESPAÑOLA\r\nUsoCFDI=G03\r\n[Concepto1]\r\nClaveProdServ=43211503\r\nCantidad=2\r\nUnidad=Pieza\r\nClaveUnidad=H87\r\nNoIdentificacion=LAP-01\r\nDescripcion=Computadora portátil\r\nValorUnitario=500\r\nImporte=1000\r\nImpuestosTraslado1Base=1000.00\r\nImpuestosTraslado1Impuesto=002\r\nImpuestosTraslado1TipoFactor=Tasa\r\nImpuestosTraslado1TasaOCuota=0.160000\r\nImpuestosTraslado1Importe=160.00\r\n[Impuestos]\r\nTotalImpuestosTrasladados=160.00\r\nImpuestosTraslado1Impuesto=002\r\nImpuestosTraslado1TipoFactor=Tasa\r\nImpuestosTraslado1TasaOCuota=0.160000\r\nImpuestosTraslado1Importe=160.00\r\n',
          10, 'OK');
