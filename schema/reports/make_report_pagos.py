#!/usr/bin/python3
# Writes Report_Pagos.xlsx, the default template of the printed payment
# receipt (a CFDI 3.3 of type "P" with its payments 1.0 complement): the
# parties, the payment with its bank data and its amount in words, a row per
# settled document (UUID, series and folio, instalment, balances), the
# stamp and its QR code. Its tags name the tables and fields of
# docs/CfdiPrintTables.md (datasetComprobante, datasetPago10_master,
# datasetPago10_detail).
#
#   /usr/bin/python3 schema/reports/make_report_pagos.py schema/reports/Report_Pagos.xlsx
import sys

from report_layout import BOLD, HEAD_FILL, RIGHT, SMALL, TINY, TITLE, Template, cfdi_stamp_lines, tag

C = "datasetComprobante"
M = "datasetPago10_master"
D = "datasetPago10_detail"

t = Template("Pagos", (34, 10, 9, 8, 13, 13, 13))


def m(field):
    return tag(M, field)


# Header: logo, issuer, receipt.
t.picture("A1:A4", C, "Logo")
t.line(1, tag(C, "Emisor_nombre"), BOLD, first="B", last="E")
t.line(2, "RFC: " + tag(C, "Emisor_rfc"), first="B", last="E")
t.line(3, "Régimen fiscal: " + tag(C, "Emisor_RegimenFiscalDescripcion"), first="B", last="E")
t.line(4, "Lugar de expedición: " + tag(C, "LugarExpedicion"), first="B", last="E")
t.line(1, "Recibo de pago", TITLE, first="F")
t.line(2, "Serie y folio: " + tag(C, "Serie") + "-" + tag(C, "folio"), first="F")
t.line(3, "Fecha: " + tag(C, "fecha"), first="F")
t.line(4, "CFDI " + tag(C, "Version") + "   Tipo: " + tag(C, "TipoDeComprobante"), first="F")

# The payer.
t.line(6, "Receptor", BOLD, fill=HEAD_FILL)
t.line(7, tag(C, "Receptor_nombre"), BOLD)
t.line(8, "RFC: " + tag(C, "Receptor_rfc") + "   Uso del CFDI: " + tag(C, "Receptor_UsoCFDIDescripcion"))
t.line(9, "CFDI relacionados: " + tag(C, "TipoRelacion") + " " + tag(C, "CfdiRelacionados"), SMALL)

# The payment.
t.line(11, "Pago", BOLD, fill=HEAD_FILL)
t.line(12, "Fecha de pago: " + m("FechaPago") + "   Forma de pago: " + m("FormaDePagoP") + "   Moneda: " +
       m("MonedaP") + "   Tipo de cambio: " + m("TipoCambioP") + "   No. de operación: " + m("NumOperacion"))
t.line(13, "Monto: " + m("Monto") + " " + m("MonedaP"), BOLD)
t.line(14, "Importe con letra: " + m("Total_en_letra"), BOLD)
t.line(15, "Cuenta ordenante: " + m("RfcEmisorCtaOrd") + " " + m("NomBancoOrdExt") + " " + m("CtaOrdenante") +
       "   Cuenta beneficiaria: " + m("RfcEmisorCtaBen") + " " + m("CtaBeneficiario"), SMALL)

# The documents the payment settles.
t.heads(17, (("A", "A", "Documento relacionado (UUID)"), ("B", "B", "Serie y folio"), ("C", "C", "Moneda"),
             ("D", "D", "Parcialidad"), ("E", "E", "Saldo anterior"), ("F", "F", "Importe pagado"),
             ("G", "G", "Saldo insoluto")))
t.put("A18", tag(D, "IdDocumento"), SMALL)
t.put("B18", tag(D, "Serie") + " " + tag(D, "Folio"))
t.put("C18", tag(D, "MonedaDR") + " " + tag(D, "MetodoDePagoDR"))
t.put("D18", tag(D, "NumParcialidad"), align=RIGHT)
for col, field in zip("EFG", ("ImpSaldoAnt", "ImpPagado", "ImpSaldoInsoluto")):
    t.put("%s18" % col, tag(D, field), align=RIGHT)
t.band(D, 18)

# The stamp; the payment's chain of a SPEI transfer when there is one.
end = t.stamp(20, C, cfdi_stamp_lines(C), qr_last="A", qr_rows=12)
t.block(end + 1, end + 2, "Cadena de pago (" + m("TipoCadPago") + "): " + m("CadPago"), TINY)
t.line(end + 4, "Este documento es una representación impresa de un CFDI.", SMALL)

t.save(sys.argv[1])
