#!/usr/bin/python3
# Writes Report_Nomina.xlsx, the default template of the printed payroll
# voucher (a CFDI 3.3 of type "N" with its payroll 1.2 complement): the
# employer and the employee, the period, the perceptions, deductions and
# other payments with their totals, the overtime and disabilities, the net
# pay in words, the stamp and its QR code. Its tags name the tables and
# fields of docs/CfdiPrintTables.md (datasetComprobante and the payroll
# tables).
#
#   /usr/bin/python3 schema/reports/make_report_nomina.py schema/reports/Report_Nomina.xlsx
import sys

from report_layout import BOLD, MONEY, NORMAL, RIGHT, SMALL, TITLE, HEAD_FILL, Template, cfdi_stamp_lines, tag

C = "datasetComprobante"
N = "datasetNomina"

t = Template("Nomina", (11, 9, 11, 32, 18, 14))


def n(field):
    return tag(N, field)


# Header: logo, employer, voucher.
t.picture("A1:B4", C, "Logo")
t.line(1, tag(C, "Emisor_nombre"), BOLD, first="C", last="D")
t.line(2, "RFC: " + tag(C, "Emisor_rfc") + "   Registro patronal: " + n("RegistroPatronal"), first="C", last="D")
t.line(3, "Régimen fiscal: " + tag(C, "Emisor_RegimenFiscalDescripcion"), first="C", last="D")
t.line(4, "Lugar de expedición: " + tag(C, "LugarExpedicion"), first="C", last="D")
t.line(1, "Recibo de nómina", TITLE, first="E")
t.line(2, "Serie y folio: " + tag(C, "Serie") + "-" + tag(C, "folio"), first="E")
t.line(3, "Fecha: " + tag(C, "fecha"), first="E")
t.line(4, "Tipo de nómina: " + n("TipoNomina") + "   CFDI " + tag(C, "Version"), first="E")

# The employee and the period.
t.line(6, "Empleado", BOLD, fill=HEAD_FILL)
t.line(7, tag(C, "Receptor_nombre"), BOLD)
t.line(8, "RFC: " + tag(C, "Receptor_rfc") + "   CURP: " + n("Receptor_Curp") + "   NSS: " +
       n("NumSeguridadSocial") + "   No. de empleado: " + n("NumEmpleado"))
t.line(9, "Departamento: " + n("Departamento") + "   Puesto: " + n("Puesto") + "   Riesgo del puesto: " +
       n("RiesgoPuesto"))
t.line(10, "Inicio de la relación laboral: " + n("FechaInicioRelLaboral") + "   Antigüedad: " + n("Antigüedad") +
       "   Contrato: " + n("TipoContrato") + "   Jornada: " + n("TipoJornada") + "   Régimen: " +
       n("TipoRegimen"))
t.line(11, "Salario base: " + n("SalarioBaseCotApor") + "   Salario diario integrado: " +
       n("SalarioDiarioIntegrado") + "   Entidad: " + n("ClaveEntFed") + "   Banco: " + n("Banco") +
       "   Cuenta: " + n("CuentaBancaria"))
t.line(12, "Periodo: " + n("FechaInicialPago") + " al " + n("FechaFinalPago") + "   Fecha de pago: " +
       n("FechaPago") + "   Días pagados: " + n("NumDiasPagados") + "   Periodicidad: " + n("PeriodicidadPago"), BOLD)


def detail(row, title, table, kind, amounts, total_label, total_field):
    """A head row, a band of the table's rows, and its total. `kind` is the
    field of the row's type, `amounts` the heads and fields of columns E
    and F."""
    t.heads(row, (("A", "A", "Tipo"), ("B", "B", "Clave"), ("C", "D", title),
                  ("E", "E", amounts[0][0]), ("F", "F", amounts[1][0])))
    t.put("A%d" % (row + 1), tag(table, kind))
    t.put("B%d" % (row + 1), tag(table, "Clave"))
    t.ws.merge_cells("C%d:D%d" % (row + 1, row + 1))
    t.put("C%d" % (row + 1), tag(table, "Concepto"))
    for col, (_, field) in zip("EF", amounts):
        if field:
            t.put("%s%d" % (col, row + 1), tag(table, field), align=RIGHT)
    t.band(table, row + 1)
    t.put("E%d" % (row + 2), total_label, BOLD)
    t.put("F%d" % (row + 2), n(total_field), BOLD, align=RIGHT)


detail(14, "Percepciones", "datasetPercepciones", "TipoPercepcion", (("Gravado", "ImporteGravado"), ("Exento", "ImporteExento")),
       "Total percepciones", "TotalPercepciones")
t.line(17, "Sueldos: " + n("TotalSueldos") + "   Separación e indemnización: " + n("TotalSeparacionIndemnizacion") +
       "   Jubilación, pensión o retiro: " + n("TotalJubilacionPensionRetiro") + "   Total gravado: " +
       n("TotalGravado") + "   Total exento: " + n("TotalExento"), SMALL)
detail(19, "Deducciones", "datasetDeducciones", "TipoDeduccion", (("", ""), ("Importe", "Importe")),
       "Total deducciones", "TotalDeducciones")
t.line(22, "Otras deducciones: " + n("TotalOtrasDeducciones") + "   Impuestos retenidos: " +
       n("TotalImpuestosRetenidos"), SMALL)
detail(24, "Otros pagos", "datasetOtrosPagos", "TipoOtroPago", (("Subsidio causado", "SubsidioCausado"), ("Importe", "Importe")),
       "Total otros pagos", "TotalOtrosPagos")

# Overtime and disabilities: each row says what it is, and none leaves no
# trace.
t.line(27, "Horas extra: " + tag("datasetHorasExtras", "HorasExtra") + " horas en " +
       tag("datasetHorasExtras", "Dias") + " días, tipo " + tag("datasetHorasExtras", "TipoHoras") +
       ", importe pagado " + tag("datasetHorasExtras", "ImportePagado"), SMALL)
t.band("datasetHorasExtras", 27)
t.line(28, "Incapacidad: " + tag("datasetIncapacidades", "DiasIncapacidad") + " días, tipo " +
       tag("datasetIncapacidades", "TipoIncapacidad") + ", importe " +
       tag("datasetIncapacidades", "ImporteMonetario"), SMALL)
t.band("datasetIncapacidades", 28)

# The voucher's totals and the net pay in words.
for row, (label, field) in enumerate((("Subtotal", "Subtotal"), ("Descuento", "Descuento"),
                                      ("Neto a pagar", "Total")), start=30):
    font = BOLD if field == "Total" else NORMAL
    t.put("E%d" % row, label, font)
    t.put("F%d" % row, tag(C, field), font, fmt=MONEY)
t.block(30, 32, "Neto a pagar con letra: " + tag(C, "Total_En_Letra"), BOLD, last="D")

# The stamp.
end = t.stamp(34, C, cfdi_stamp_lines(C))
t.line(end + 1, "Este documento es una representación impresa de un CFDI.", SMALL)

t.save(sys.argv[1])
