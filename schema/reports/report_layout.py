# What the default print templates made by make_report_*.py share: the
# letter page, the fonts, a cell writer, the tags and bands of the template
# engine (docs/ReportTemplates.md), the stamp block, and a save whose bytes
# depend on the script alone (fixed dates in the workbook and its archive),
# so a template made again from an unchanged script is the same file.
import datetime
import io
import zipfile

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.workbook.defined_name import DefinedName

SMALL = Font(name="Arial", size=7)
TINY = Font(name="Arial", size=6)
NORMAL = Font(name="Arial", size=8)
BOLD = Font(name="Arial", size=8, bold=True)
TITLE = Font(name="Arial", size=12, bold=True)
HEAD_FILL = PatternFill("solid", fgColor="D9E1F2")
_thin = Side(style="thin", color="808080")
BOX = Border(top=_thin, bottom=_thin, left=_thin, right=_thin)
WRAP = Alignment(wrap_text=True, vertical="top")
RIGHT = Alignment(horizontal="right")
MONEY = "#,##0.00"

# The date written into every template: the file's properties and the time
# of each archive entry.
_FIXED = datetime.datetime(2024, 1, 1)


def tag(table, field):
    return "<#%s.%s>" % (table, field)


def cfdi_stamp_lines(table):
    """The stamp block of a CFDI 3.3 printout (its table's stamp fields), for Template.stamp."""
    return (
        ("Folio fiscal (UUID): ", tag(table, "TimbreFiscalDigital_UUID"), BOLD),
        ("Fecha de certificación: ", tag(table, "TimbreFiscalDigital_FechaTimbrado") + "   RFC del proveedor: " +
         tag(table, "TimbreFiscalDigital_RfcProvCertif"), SMALL),
        ("Certificado del emisor: ", tag(table, "noCertificado") + "   Certificado del SAT: " +
         tag(table, "TimbreFiscalDigital_noCertificadoSAT"), SMALL),
        ("Sello digital del CFDI: ", tag(table, "sello"), TINY),
        ("Sello del SAT: ", tag(table, "TimbreFiscalDigital_selloSAT"), TINY),
        ("Cadena original del complemento de certificación digital del SAT: ",
         tag(table, "TimbreFiscalDigital_CadenaOriginalTFD"), TINY),
    )


class Template:
    """One sheet of a print template, letter size, portrait."""

    def __init__(self, title, widths):
        self.book = Workbook()
        self.ws = self.book.active
        self.ws.title = title
        self.columns = [chr(ord("A") + i) for i in range(len(widths))]
        for col, width in zip(self.columns, widths):
            self.ws.column_dimensions[col].width = width
        self.ws.page_setup.paperSize = self.ws.PAPERSIZE_LETTER
        self.ws.page_setup.orientation = "portrait"
        self.ws.page_margins.left = self.ws.page_margins.right = 0.4
        self.ws.page_margins.top = self.ws.page_margins.bottom = 0.4

    @property
    def last(self):
        return self.columns[-1]

    def put(self, cell, value, font=NORMAL, fmt=None, align=None, fill=None, border=None):
        c = self.ws[cell]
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

    def line(self, row, value, font=NORMAL, fill=None, first="A", last=None, height=None):
        """A text over the whole width of the page (or first:last) in `row`."""
        last = last or self.last
        if first != last:
            self.ws.merge_cells("%s%d:%s%d" % (first, row, last, row))
        self.put("%s%d" % (first, row), value, font, fill=fill)
        if height:
            self.ws.row_dimensions[row].height = height

    def block(self, first_row, last_row, value, font=NORMAL, first="A", last=None):
        """A wrapped text over the rows first_row to last_row."""
        last = last or self.last
        self.ws.merge_cells("%s%d:%s%d" % (first, first_row, last, last_row))
        self.put("%s%d" % (first, first_row), value, font, align=WRAP)

    def heads(self, row, cells):
        """Column heads: (first column, last column, text) each."""
        for first, last, text in cells:
            if first != last:
                self.ws.merge_cells("%s%d:%s%d" % (first, row, last, row))
            self.put("%s%d" % (first, row), text, BOLD, fill=HEAD_FILL, border=BOX)

    def band(self, table, first_row, last_row=None):
        """The rows repeated once per record of `table`."""
        last_row = last_row or first_row
        ref = "%s!$A$%d:$%s$%d" % (self.ws.title, first_row, self.last, last_row)
        name = DefinedName("__%s__" % table, attr_text=ref)
        try:
            self.book.defined_names.append(name)
        except AttributeError:  # openpyxl 3.1 keeps the names in a dictionary
            self.book.defined_names[name.name] = name

    def picture(self, cell_range, table, field):
        """A picture field drawn over a merged range."""
        self.ws.merge_cells(cell_range)
        self.put(cell_range.split(":")[0], tag(table, field))

    def stamp(self, row, table, fields, qr_last="B", qr_rows=7):
        """The stamp block from `row`: the QR code over columns A to
        `qr_last` and `qr_rows` rows (about square), the stamp's texts beside
        it. `fields` are (label, text, font) in order; a text of the tiny
        font is a long one given three wrapped rows. Answers the first row
        after the block."""
        self.picture("A%d:%s%d" % (row, qr_last, row + qr_rows - 1), table, "TimbreFiscalDigital_CodigoDeBarras")
        text_first = self.columns[self.columns.index(qr_last) + 1]
        r = row
        for label, value, font in fields:
            rows = 3 if font is TINY else 1
            self.block(r, r + rows - 1, label + value, font, first=text_first)
            for k in range(rows):
                self.ws.row_dimensions[r + k].height = 13 if rows == 1 else 16
            r += rows
        return max(r, row + qr_rows)

    def save(self, path):
        save_book(self.book, path)


def save_book(book, path):
    """Writes `book` to `path` with the fixed dates, so the bytes depend on the script alone."""
    book.properties.creator = "ZelkorZureZaz"
    book.properties.created = _FIXED
    book.properties.modified = _FIXED
    raw = io.BytesIO()
    book.save(raw)
    out = io.BytesIO()
    with zipfile.ZipFile(raw) as src, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            entry = zipfile.ZipInfo(info.filename, date_time=_FIXED.timetuple()[:6])
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = info.external_attr
            dst.writestr(entry, src.read(info.filename))
    with open(path, "wb") as f:
        f.write(out.getvalue())
