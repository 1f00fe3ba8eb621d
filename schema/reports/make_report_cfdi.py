#!/usr/bin/python3
# Writes Report_CFDI.xlsx, the default template of the printed CFDI (one
# page: the parties, a band of concepts with their customs numbers, the
# taxes, the totals, the amount in words, the stamp and its QR code). Its
# tags name the tables and fields of docs/CfdiPrintTables.md.
#
#   /usr/bin/python3 schema/reports/make_report_cfdi.py schema/reports/Report_CFDI.xlsx
import sys

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.workbook.defined_name import DefinedName

from report_layout import save_book

C = "datasetComprobante"
L = "datasetConceptos"
A = "datasetInformacionAduanera"

wb = Workbook()
ws = wb.active
ws.title = "CFDI"
for col, width in zip("ABCDEF", (11, 9, 11, 32, 18, 14)):
    ws.column_dimensions[col].width = width
ws.page_setup.paperSize = ws.PAPERSIZE_LETTER
ws.page_setup.orientation = "portrait"
ws.page_margins.left = ws.page_margins.right = 0.4
ws.page_margins.top = ws.page_margins.bottom = 0.4

small = Font(name="Arial", size=7)
normal = Font(name="Arial", size=8)
bold = Font(name="Arial", size=8, bold=True)
title = Font(name="Arial", size=14, bold=True)
head_fill = PatternFill("solid", fgColor="D9E1F2")
thin = Side(style="thin", color="808080")
box = Border(top=thin, bottom=thin, left=thin, right=thin)
wrap = Alignment(wrap_text=True, vertical="top")
money = "#,##0.00"


def put(cell, value, font=normal, fmt=None, align=None, fill=None, border=None):
    c = ws[cell]
    c.value = value
    c.font = font
    if fmt:
        c.number_format = fmt
    if align:
        c.alignment = align
    if fill:
        c.fill = fill
    if border:
        c.border = border
    return c


def tag(table, field):
    return "<#%s.%s>" % (table, field)


# Header: logo, issuer, document.
ws.merge_cells("A1:B4")
put("A1", tag(C, "Logo"))
put("C1", tag(C, "Emisor_nombre"), bold)
put("C2", "RFC: " + tag(C, "Emisor_rfc"))
put("C3", "Régimen fiscal: " + tag(C, "Emisor_RegimenFiscalDescripcion"))
put("C4", "Lugar de expedición: " + tag(C, "LugarExpedicion"))
put("E1", "CFDI " + tag(C, "Version"), title)
put("E2", "Tipo: " + tag(C, "TipoDeComprobante"))
put("E3", "Serie y folio: " + tag(C, "Serie") + "-" + tag(C, "folio"))
put("E4", "Fecha: " + tag(C, "fecha"))

# Receiver and payment.
put("A6", "Receptor", bold, fill=head_fill)
put("A7", tag(C, "Receptor_nombre"), bold)
put("A8", "RFC: " + tag(C, "Receptor_rfc") + "   Uso del CFDI: " + tag(C, "Receptor_UsoCFDIDescripcion"))
put("A9", "Forma de pago: " + tag(C, "formaDePagoDescripcion") +
    "   Método de pago: " + tag(C, "MetodoDePago") + "   Moneda: " + tag(C, "Moneda") +
    "   Tipo de cambio: " + tag(C, "TipoCambio"))
put("A10", "CFDI relacionados: " + tag(C, "TipoRelacion") + " " + tag(C, "CfdiRelacionados"), small)

# Concepts: one band row per line, its customs numbers in a band inside it.
heads = ("Cantidad", "Unidad", "Clave", "Descripción", "Valor unitario", "Importe")
for col, text in zip("ABCDEF", heads):
    put(col + "12", text, bold, fill=head_fill, border=box)
put("A13", tag(L, "Cantidad"))
put("B13", tag(L, "ClaveUnidad"))
put("C13", tag(L, "ClaveProdServ"))
put("D13", tag(L, "descripcion"), align=wrap)
put("E13", tag(L, "valorUnitario"), fmt=money)
put("F13", tag(L, "importe"), fmt=money)
put("D14", "Pedimento: " + tag(A, "numero"), small)
wb.defined_names.append(DefinedName("__datasetConceptos__", attr_text="CFDI!$A$13:$F$14"))
wb.defined_names.append(DefinedName("__datasetInformacionAduanera__", attr_text="CFDI!$A$14:$F$14"))

# Taxes and totals.
put("A16", "Impuestos trasladados: " + tag(C, "ListaImpuestosTrasladados"), small)
put("A17", "Impuestos retenidos: " + tag(C, "ListaImpuestosRetenidos"), small)
for row, (label, field) in enumerate((("Subtotal", "Subtotal"), ("Descuento", "Descuento"),
                                      ("Impuestos trasladados", "totalImpuestosTrasladados"),
                                      ("Impuestos retenidos", "totalImpuestosRetenidos"),
                                      ("Total", "Total")), start=16):
    put("E%d" % row, label, bold if field == "Total" else normal)
    put("F%d" % row, tag(C, field), bold if field == "Total" else normal, fmt=money)
ws.merge_cells("A19:D20")
put("A19", "Importe con letra: " + tag(C, "Total_En_Letra"), bold, align=wrap)

# The stamp: QR code, folio fiscal and the seals.
ws.merge_cells("A22:B28")
put("A22", tag(C, "TimbreFiscalDigital_CodigoDeBarras"))
put("C22", "Folio fiscal (UUID): " + tag(C, "TimbreFiscalDigital_UUID"), bold)
put("C23", "Fecha de certificación: " + tag(C, "TimbreFiscalDigital_FechaTimbrado") +
    "   RFC del proveedor: " + tag(C, "TimbreFiscalDigital_RfcProvCertif"), small)
put("C24", "Certificado del emisor: " + tag(C, "noCertificado") + "   Certificado del SAT: " +
    tag(C, "TimbreFiscalDigital_noCertificadoSAT"), small)
for first, last, label, field in ((25, 26, "Sello digital del CFDI: ", "sello"),
                                  (27, 28, "Sello del SAT: ", "TimbreFiscalDigital_selloSAT"),
                                  (29, 31, "Cadena original del complemento de certificación digital del SAT: ",
                                   "TimbreFiscalDigital_CadenaOriginalTFD")):
    ws.merge_cells("C%d:F%d" % (first, last))
    put("C%d" % first, label + tag(C, field), Font(name="Arial", size=6), align=wrap)
for row in range(22, 32):
    ws.row_dimensions[row].height = 13
for row in (25, 26, 27, 28, 29, 30, 31):
    ws.row_dimensions[row].height = 16
put("A33", "Este documento es una representación impresa de un CFDI.", small)

save_book(wb, sys.argv[1])
