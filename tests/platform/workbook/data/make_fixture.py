# Builds the workbook the workbook tests read: python3 make_fixture.py OUT.xlsx
# Fonts are DejaVu, which the test machines have, so the printed page looks
# the same everywhere.
import datetime
import io
import sys

from openpyxl import Workbook
from openpyxl.drawing.image import Image
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.worksheet.properties import PageSetupProperties
from PIL import Image as PILImage, ImageDraw

out = sys.argv[1]
wb = Workbook()

# --- Datos: a table to import --------------------------------------------
ws = wb.active
ws.title = "Datos"
ws.append(["Fecha", None, "Importe", None, "Descripción", "Tasa"])
ws.append([datetime.datetime(2023, 3, 15), "x1", 1234.5, None, "Servicio de consultoría", 0.16])
ws.append([datetime.datetime(2023, 3, 16), None, 1500000, "nota", "Renta", 0.08])
ws.append(["   ", None, None, "  ", None, None])
ws.append([datetime.datetime(2024, 1, 2, 13, 45), "x3", -75.125, None, "Descuento con un texto mucho más largo que su columna", 0])
for r in range(2, 6):
    ws.cell(row=r, column=1).number_format = "dd/mm/yyyy"
    ws.cell(row=r, column=3).number_format = "#,##0.00"
    ws.cell(row=r, column=6).number_format = "0%"
ws.cell(row=5, column=1).number_format = "dd/mm/yyyy hh:mm"
ws.column_dimensions["A"].width = 12
ws.column_dimensions["B"].width = 4
ws.column_dimensions["C"].width = 15.7
ws.column_dimensions["E"].width = 20

# --- Factura: a page to print ----------------------------------------------
inv = wb.create_sheet("Factura")
font = "DejaVu Sans"
thin = Side(style="thin", color="000000")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
head_fill = PatternFill("solid", fgColor="1F4E79")
inv.merge_cells("A1:D1")
inv["A1"] = "FACTURA DE PRUEBA"
inv["A1"].font = Font(name=font, size=16, bold=True, color="1F4E79")
inv["A1"].alignment = Alignment(horizontal="center", vertical="center")
inv.row_dimensions[1].height = 30
inv["A3"] = "Cliente:"
inv["A3"].font = Font(name=font, size=10, bold=True)
inv["B3"] = "Comercializadora del Norte S.A. de C.V."
inv["B3"].font = Font(name=font, size=10)
inv["A4"] = "Fecha:"
inv["A4"].font = Font(name=font, size=10, bold=True)
inv["B4"] = datetime.datetime(2023, 3, 15)
inv["B4"].number_format = "dd/mm/yyyy"
inv["B4"].font = Font(name=font, size=10)
inv["B4"].alignment = Alignment(horizontal="left")
heads = ["Cantidad", "Descripción", "Precio", "Importe"]
for i, h in enumerate(heads, start=1):
    c = inv.cell(row=6, column=i, value=h)
    c.font = Font(name=font, size=10, bold=True, color="FFFFFF")
    c.fill = head_fill
    c.border = box
    c.alignment = Alignment(horizontal="center")
items = [(2, "Tornillo hexagonal", 12.5), (10, "Tuerca de seguridad", 3.75), (1, "Servicio de instalación", 1500)]
for k, (q, d, p) in enumerate(items):
    r = 7 + k
    vals = [q, d, p, q * p]
    for i, v in enumerate(vals, start=1):
        c = inv.cell(row=r, column=i, value=v)
        c.font = Font(name=font, size=10)
        c.border = box
    inv.cell(row=r, column=3).number_format = '"$"#,##0.00'
    inv.cell(row=r, column=4).number_format = '"$"#,##0.00'
inv["C11"] = "Total"
inv["C11"].font = Font(name=font, size=10, bold=True)
inv["D11"] = sum(q * p for q, _, p in items)
inv["D11"].number_format = '"$"#,##0.00'
inv["D11"].font = Font(name=font, size=10, bold=True)
inv["D11"].border = Border(top=thin, bottom=Side(style="double"))
inv.merge_cells("A13:D14")
inv["A13"] = "Este documento es una representación impresa de un CFDI de prueba; no tiene validez fiscal."
inv["A13"].font = Font(name=font, size=8, italic=True)
inv["A13"].alignment = Alignment(wrap_text=True, vertical="top")
inv.column_dimensions["A"].width = 11
inv.column_dimensions["B"].width = 38
inv.column_dimensions["C"].width = 13
inv.column_dimensions["D"].width = 15
inv.page_setup.paperSize = inv.PAPERSIZE_LETTER
inv.page_setup.orientation = "portrait"
inv.page_margins.left = 0.5
inv.page_margins.right = 0.5
inv.page_margins.top = 0.6
inv.page_margins.bottom = 0.6
inv.print_options.horizontalCentered = True
inv.print_area = "A1:D16"

pic = PILImage.new("RGB", (60, 60), "white")
draw = ImageDraw.Draw(pic)
draw.rectangle([0, 0, 59, 59], outline="black")
draw.ellipse([10, 10, 50, 50], fill=(200, 30, 30))
buf = io.BytesIO()
pic.save(buf, format="PNG")
buf.seek(0)
img = Image(buf)
img.width, img.height = 45, 45
inv.add_image(img, "D3")

# --- Oculta: not printed -----------------------------------------------------
hid = wb.create_sheet("Oculta")
hid["A1"] = "no debe imprimirse"
hid.sheet_state = "hidden"

# --- Duplicados: two headers with the same text ------------------------------
dup = wb.create_sheet("Duplicados")
dup.append(["Clave", "Nombre", "Clave"])
dup.append(["1", "Uno", "x"])

wb.active = 1
wb.save(out)
