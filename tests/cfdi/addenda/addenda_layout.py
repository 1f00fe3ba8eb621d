#!/usr/bin/env python3
"""The layout of a receiving company's addenda, read from standard input.

Input: a stamped CFDI holding the addenda in cfdi:Addenda, or the builder's
fragment alone; several such texts separated by a NUL byte give their
layouts in the same order, separated by a NUL byte (one interpreter for a
whole set of cases). Output, one line each:

    declaration <version> <encoding>     (or "declaration none"; CFDI only)
    <indent>start <name>                 expat, no namespace processing:
    <indent>  @<name>=<json value>         names and attributes as written,
    <indent>  text <json text>             in their order
    <indent>end <name>
    ns <depth> {<uri>}<local name>       xml.etree: each element inside
                                           cfdi:Addenda and its namespace,
    ns <depth> @{<uri>}<local name>        then its attributes that have one
"""

import json
import sys
import xml.etree.ElementTree as ET
import xml.parsers.expat

CFDI = "http://www.sat.gob.mx/cfd/3"


def expat_lines(data, in_cfdi):
    lines = []
    state = {"depth": 0, "inside": not in_cfdi, "declaration": None}
    parser = xml.parsers.expat.ParserCreate()
    parser.ordered_attributes = True

    def decl(version, encoding, standalone):
        state["declaration"] = f"{version} {encoding}"

    def start(name, attrs):
        if state["inside"]:
            pad = "  " * state["depth"]
            lines.append(f"{pad}start {name}")
            for i in range(0, len(attrs), 2):
                lines.append(f"{pad}  @{attrs[i]}={json.dumps(attrs[i + 1], ensure_ascii=False)}")
            state["depth"] += 1
        elif name == "cfdi:Addenda":
            state["inside"] = True

    def end(name):
        if not state["inside"]:
            return
        if in_cfdi and name == "cfdi:Addenda" and state["depth"] == 0:
            state["inside"] = False
            return
        state["depth"] -= 1
        lines.append(f"{'  ' * state['depth']}end {name}")

    def text(data):
        if state["inside"] and state["depth"] > 0:
            lines.append(f"{'  ' * state['depth']}text {json.dumps(data, ensure_ascii=False)}")

    parser.XmlDeclHandler = decl
    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = text
    parser.buffer_text = True
    parser.Parse(data, True)
    if in_cfdi:
        lines.insert(0, "declaration " + (state["declaration"] or "none"))
    return lines


def namespace_lines(data):
    root = ET.fromstring(data)
    addenda = root.find(f"{{{CFDI}}}Addenda")
    lines = []

    def walk(element, depth):
        for child in element:
            tag = child.tag if child.tag.startswith("{") else "{}" + child.tag
            lines.append(f"ns {depth} {tag}")
            for name in child.attrib:
                if name.startswith("{"):
                    lines.append(f"ns {depth} @{name}")
            walk(child, depth + 1)

    if addenda is not None:
        walk(addenda, 0)
    return lines


def layout(data):
    in_cfdi = b"<cfdi:Comprobante" in data
    lines = expat_lines(data, in_cfdi)
    if in_cfdi:
        lines += namespace_lines(data)
    return "\n".join(lines) + "\n"


def main():
    sys.stdout.write("\0".join(layout(data) for data in sys.stdin.buffer.read().split(b"\0")))


if __name__ == "__main__":
    main()
