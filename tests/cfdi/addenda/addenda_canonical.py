#!/usr/bin/env python3
"""A CFDI from standard input without its cfdi:Addenda, in canonical form.

xml.etree's C14N 2.0 with strip_text: the XML layer drops whitespace-only
text, so a document it wrote and the stamped one compare equal only with
blanks around elements stripped. The prefixes are the CFDI's own.
"""

import sys
import xml.etree.ElementTree as ET

CFDI = "http://www.sat.gob.mx/cfd/3"
ET.register_namespace("cfdi", CFDI)
ET.register_namespace("tfd", "http://www.sat.gob.mx/TimbreFiscalDigital")
ET.register_namespace("xsi", "http://www.w3.org/2001/XMLSchema-instance")

root = ET.fromstring(sys.stdin.buffer.read())
for addenda in root.findall(f"{{{CFDI}}}Addenda"):
    root.remove(addenda)
sys.stdout.write(ET.canonicalize(ET.tostring(root, encoding="unicode"), strip_text=True))
