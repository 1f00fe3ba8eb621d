#!/usr/bin/python3
# Prints the SQL that stores a CFDI print template (.xlsx) in a `reports` row
# the way the print reads it (a zip archive whose first entry is the
# workbook, Type "Flex6xlsx") and makes it a company's CFDI template
# (legal_entities.Report_CFDI_Id). Run it against the entity's database:
#
#   python3 scripts/lib/cfdi_template_row.py TEMPLATE.xlsx REPORT_ID COMPANY_ID | mariadb ENTITY_DB
import io
import re
import sys
import zipfile

if len(sys.argv) != 4:
    sys.exit("usage: cfdi_template_row.py TEMPLATE.xlsx REPORT_ID COMPANY_ID")
template, report, company = sys.argv[1:]
for value in (report, company):
    if not re.fullmatch(r"[A-Za-z0-9_]{1,10}", value):
        sys.exit("ids are 1 to 10 letters, digits or '_': %r" % value)
archive = io.BytesIO()
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
    z.write(template, "Report_CFDI.xlsx")
print("DELETE FROM reports WHERE Id='%s';" % report)
print("INSERT INTO reports (Id, Name, Title, Type, Template) VALUES ('%s', 'CFDI', 'CFDI', 'Flex6xlsx', X'%s');"
      % (report, archive.getvalue().hex().upper()))
print("UPDATE legal_entities SET Report_CFDI_Id='%s' WHERE Id='%s';" % (report, company))
