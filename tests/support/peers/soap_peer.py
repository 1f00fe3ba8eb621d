"""A stamping provider's SOAP services on 127.0.0.1 for the tests (ReachCore
mode), Python standard library only.

  soap_peer.py DIR --domain DOMAIN [--cert PEM --key PEM]

Binds a free port and writes it to DIR/port. Serves, over TLS when a
certificate is given:

  POST /api/ws/6.0/pacservices/Emision.svc                 stamping
  GET  /api/ws/timbre-fiscal/Cancelacion.svc/basic?wsdl     description
  POST /api/ws/timbre-fiscal/Cancelacion.svc/basic          cancellation
  GET  /api/ws/6.0/pacServices/Consulta.svc/basic?wsdl      description
  POST /api/ws/6.0/pacServices/Consulta.svc/basic           status

Each request is read by xml.etree, a parser independent of the client's, and
refused (HTTP 400 and a fault whose string begins "peer refused:") when its
SOAPAction, namespaces, qualification or header are not the provider's.
Every request taken is appended to DIR/requests.jsonl (operation, key,
fields). Stamps are counted per seal in DIR/stamps.json; a seal stamped
before is answered "307" with the stamp it got. In every mode a retention
document (Retenciones 1.0) gets the 1.0 stamp record, a CFDI the 1.1 one.

What each answer is comes from DIR/script.json, read at every request (absent
keys take their default):
  "stamp":  "stamp" | "late" (stamp, then answer after "delay" seconds) |
            "307" (no stamp) | "fault" (HTTP 500 with a Fault) | "malformed" |
            "truncated" | "silent" (close without answering) | "http500"
            (an HTTP error page) | "partial" (a stamp without SelloSAT)
  "wsdl":   "ok" | "broken" (not XML) | "noport" | "http" (declares a plain
            http address) | "missing" (404)
  "cancel": {"error": "false", "count": 1, "code": "201", "message": "...",
             "fault": text (HTTP 500 with a Fault of that text instead)}
  "status": {"estado": "Vigente", "cancelable": "...", "estatus": ""}
  "echo":   true: every answer and fault repeats the key it was sent, raw,
            URL-encoded, XML-escaped, JSON-escaped and in Base64
  "delay":  seconds for "late" (default 3)

ExpideTuFactura mode (--mode xpd; namespaces from the domain, see XpdPeer):

  POST /timbrado/TimbradoWS, /retPruebas/RetencionesWS     timbrar
  POST /cancelacion/CancelacionPruebas, /pruebas/CancelaRetencion  cancelar

Parameters must be unqualified, in order, actions the operation's name for
stamping and empty for cancelling; no SOAP header. A seal stamped before is
answered "307" with the stamp it got. Script keys:
  "xpd_stamp":  {"mode": "answer" | "late" | "fault" | "truncated" | "silent",
                 "codigo": forced code, "mensaje": ..., "timbre": "stamp" |
                 "none" | "partial"}
  "xpd_cancel": {"mode": ..., "codigo": "201", "mensaje": ...}

FacturadorElectronico mode (--mode dotnet):

  POST /timbrado.asmx     obtenerTimbrado, CancelarComprobanteRetenciones
  POST /cancelacion.asmx  CancelarComprobante, ConsultaComprobante,
                          ConsultaComprobanteRelacionados

Parameters must be qualified in the service namespace, in order, actions the
namespace followed by the operation. Script keys "dn_stamp" ({"mode":
"answer" | "errores" | "fault" | "fault_errores" | "late" | "truncated" |
"silent"}; "errores" with "codigo" and "mensaje" answers that one error), "dn_cancel" ({"valid", "status", "mode"}), "dn_retcancel",
"dn_status" ({"codigo", "cancelable", "estado", "estatus"}), "dn_related"
({"resultado", "cancelable", "estado", "estatus"}). With "echo" every answer
repeats the account and the key it was sent.
"""
import argparse
import base64
import http.server
import json
import os
import ssl
import threading
import time
import urllib.parse
import uuid
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

ENV = "http://schemas.xmlsoap.org/soap/envelope/"
WSDL = "http://schemas.xmlsoap.org/wsdl/"
WSDL_SOAP = "http://schemas.xmlsoap.org/wsdl/soap/"
RETENCIONES_NS = "http://www.sat.gob.mx/esquemas/retencionpago/1"

EMISION = "/api/ws/6.0/pacservices/Emision.svc"
CANCEL = "/api/ws/timbre-fiscal/Cancelacion.svc/basic"
STATUS = "/api/ws/6.0/pacServices/Consulta.svc/basic"


class Refused(Exception):
    pass


class Peer:
    def __init__(self, folder, domain):
        self.folder = folder
        self.domain = domain
        self.lock = threading.Lock()
        self.base = ""
        self.stamp_ns = "urn:%s:services:api:ws:pacservices:6.0" % domain
        self.cancel_ns = "urn:%s:services:api:ws:timbre-fiscal:cancelacion:2.0" % domain
        self.status_ns = "urn:schemas.%s:pacservices:6.0:ConsultaSAT" % domain
        self.header_ns = "http://%s/CFDI/customHeaders" % domain

    def script(self):
        try:
            with open(os.path.join(self.folder, "script.json")) as f:
                return json.load(f)
        except FileNotFoundError:
            return {}

    def record(self, entry):
        with self.lock:
            with open(os.path.join(self.folder, "requests.jsonl"), "a") as f:
                f.write(json.dumps(entry) + "\n")

    def count_stamp(self, seal):
        """The stamp a seal gets: a new one, or the one it got before (and
        whether it is a repeat)."""
        with self.lock:
            path = os.path.join(self.folder, "stamps.json")
            try:
                with open(path) as f:
                    stamps = json.load(f)
            except FileNotFoundError:
                stamps = {}
            entry = stamps.get(seal)
            repeat = entry is not None
            if not repeat:
                entry = {"uuid": str(uuid.uuid4()).upper(), "count": 0,
                         "fecha": time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime())}
            entry["count"] += 1
            stamps[seal] = entry
            with open(path + ".tmp", "w") as f:
                json.dump(stamps, f)
            os.replace(path + ".tmp", path)
            return entry, repeat

    # ------------------------------------------------------------ requests

    def parse(self, body, action, ns, operation, request_element):
        """The request's body element and key, checked against the provider's
        form."""
        expected_action = {
            self.stamp_ns: self.stamp_ns + "/IEmision/" + operation,
            self.cancel_ns: self.cancel_ns + "/ICancelacion/" + operation,
            self.status_ns: "urn:schemas.%s:pacservices:6.0:%s" % (self.domain, operation),
        }[ns]
        if action.strip('"') != expected_action:
            raise Refused("action %r, expected %r" % (action, expected_action))
        try:
            root = ET.fromstring(body)
        except ET.ParseError as e:
            raise Refused("not XML: %s" % e)
        if root.tag != "{%s}Envelope" % ENV:
            raise Refused("root %s" % root.tag)
        children = list(root)
        if len(children) != 2 or children[0].tag != "{%s}Header" % ENV or children[1].tag != "{%s}Body" % ENV:
            raise Refused("envelope holds %s" % [c.tag for c in children])
        header = list(children[0])
        if len(header) != 1 or header[0].tag != "{%s}ApiKey" % self.header_ns or len(header[0]) or header[0].attrib:
            raise Refused("header holds %s" % [h.tag for h in header])
        key = header[0].text or ""
        body_children = list(children[1])
        if len(body_children) != 1 or body_children[0].tag != "{%s}%s" % (ns, request_element):
            raise Refused("body holds %s" % [b.tag for b in body_children])
        return body_children[0], key

    def members(self, element, ns, names):
        """The element's children, each qualified in `ns`, in the order of
        `names` (each at most once), as {name: element}."""
        found = {}
        order = 0
        for child in element:
            if not child.tag.startswith("{%s}" % ns):
                raise Refused("member %s is not qualified in %s" % (child.tag, ns))
            local = child.tag[len(ns) + 2:]
            if local not in names[order:]:
                raise Refused("member %s out of place" % local)
            order = names.index(local) + 1
            found[local] = child
        return found

    def stamping(self, body, action):
        req, key = self.parse(body, action, self.stamp_ns, "EmitirComprobante", "EmitirComprobanteRequest")
        m = self.members(req, self.stamp_ns, ["Comprobante", "CustomData", "TransactionProperties", "Domicilios"])
        if set(m) != {"Comprobante", "CustomData", "TransactionProperties", "Domicilios"}:
            raise Refused("members %s" % sorted(m))
        props = list(m["TransactionProperties"])
        if len(props) != 1 or props[0].tag != "{%s}TransactionProperty" % self.stamp_ns \
                or set(props[0].attrib) != {"Key", "Value"}:
            raise Refused("TransactionProperties %s" % [(p.tag, p.attrib) for p in props])
        try:
            domicilios = ET.fromstring(m["Domicilios"].text or "")
        except ET.ParseError as e:
            raise Refused("Domicilios is not XML: %s" % e)
        receptor = domicilios.find("Receptor")
        comprobante = m["Comprobante"].text or ""
        try:
            cfdi = ET.fromstring(comprobante)
        except ET.ParseError as e:
            raise Refused("Comprobante is not XML: %s" % e)
        entry = {"op": "EmitirComprobante", "key": key, "custom": m["CustomData"].text or "",
                 "property": dict(props[0].attrib), "domicilio": dict(receptor.attrib) if receptor is not None else {},
                 "declaration": comprobante.lstrip().startswith("<?xml"), "comprobante": comprobante}
        self.record(entry)
        return cfdi, key

    def cancellation(self, body, action):
        req, key = self.parse(body, action, self.cancel_ns, "Cancelar", "CancelacionFiscalRequest")
        m = self.members(req, self.cancel_ns, ["Folios", "RFC"])
        folios = [g.text or "" for g in m.get("Folios", [])]
        for g in m.get("Folios", []):
            if g.tag != "{%s}guid" % self.cancel_ns:
                raise Refused("folio %s" % g.tag)
        rfc = m["RFC"].text if "RFC" in m else None
        self.record({"op": "Cancelar", "key": key, "folios": folios, "rfc": rfc})
        return folios, key

    def status(self, body, action):
        req, key = self.parse(body, action, self.status_ns, "ConsultaCFDIService", "ConsultaEstadoCFDIRequest")
        m = self.members(req, self.status_ns, ["RfcEmisor", "RfcReceptor", "Total", "Uuid", "TransactionProperties"])
        if "TransactionProperties" in m:
            raise Refused("TransactionProperties sent")
        self.record({"op": "ConsultaCFDIService", "key": key,
                     **{k: (v.text or "") for k, v in m.items()}})
        return key

    # ------------------------------------------------------------- answers

    @staticmethod
    def echo(key):
        """The key back in every form, each form once on the wire: as element
        text (XML-escaped), raw (CDATA), URL-encoded, JSON-escaped and in
        Base64."""
        return ("<Echo>%s</Echo><Echo><![CDATA[%s]]></Echo><Echo>%s</Echo><Echo><![CDATA[%s]]></Echo>"
                "<Echo>%s</Echo>" % (escape(key, {'"': "&quot;", "'": "&apos;"}), key,
                                     urllib.parse.quote(key, safe=""), json.dumps(key)[1:-1],
                                     base64.b64encode(key.encode()).decode()))

    @staticmethod
    def envelope(inner):
        return ('<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="%s"><s:Body>%s</s:Body>'
                "</s:Envelope>" % (ENV, inner))

    def fault(self, text, key, echo):
        text = escape(text + (" con la clave " + key if echo else ""))
        detail = "<detail>%s</detail>" % self.echo(key) if echo else ""
        return self.envelope("<s:Fault><faultcode>s:Client</faultcode><faultstring>%s</faultstring>%s</s:Fault>"
                             % (text, detail))

    def tfd(self, seal, entry, version="1.1", partial=False):
        if version == "1.1":
            attrs = [("xmlns:tfd", "http://www.sat.gob.mx/TimbreFiscalDigital"),
                     ("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance"),
                     ("xsi:schemaLocation", "http://www.sat.gob.mx/TimbreFiscalDigital "
                      "http://www.sat.gob.mx/sitio_internet/cfd/TimbreFiscalDigital/TimbreFiscalDigitalv11.xsd"),
                     ("Version", "1.1"), ("UUID", entry["uuid"]), ("FechaTimbrado", entry["fecha"]),
                     ("RfcProvCertif", "SAT970701NN3"), ("SelloCFD", seal), ("NoCertificadoSAT", "30001000000400002495")]
            sat = "SelloSAT"
        else:
            attrs = [("xmlns:tfd", "http://www.sat.gob.mx/TimbreFiscalDigital"), ("version", "1.0"),
                     ("UUID", entry["uuid"]), ("FechaTimbrado", entry["fecha"]), ("selloCFD", seal),
                     ("noCertificadoSAT", "30001000000400002495")]
            sat = "selloSAT"
        if not partial:
            attrs.append((sat, base64.b64encode(("sello-sat-" + entry["uuid"]).encode() * 8).decode()))
        return "<tfd:TimbreFiscalDigital%s/>" % "".join(" %s=%s" % (n, quoteattr(v)) for n, v in attrs)

    @staticmethod
    def stamp_version(document):
        """The stamp a document kind carries: 1.0 for a retention document,
        1.1 for a CFDI 3.3."""
        return "1.0" if document.tag == "{%s}Retenciones" % RETENCIONES_NS else "1.1"

    def stamp_answer(self, cfdi, key, script, repeat_ok=True, partial=False):
        seal = cfdi.get("Sello", "")
        entry, repeat = self.count_stamp(seal)
        tfd = self.tfd(seal, entry, self.stamp_version(cfdi), partial=partial)
        code, message = ("307", "CFDI previamente timbrado") if repeat else ("200", "Comprobante timbrado")
        extra = self.echo(key) if script.get("echo") else ""
        error = "<Error><Code>%s</Code><Message>%s</Message></Error>" % (code, message) if repeat else ""
        return self.envelope(
            '<EmitirComprobanteResponse xmlns="%s"><TransactionId>%s</TransactionId>%s<Result>%s</Result>%s'
            "</EmitirComprobanteResponse>" % (self.stamp_ns, uuid.uuid4(), error, escape(tfd), extra))

    def wsdl(self, path, script):
        mode = script.get("wsdl", "ok")
        if path == CANCEL:
            service, port, ns = "Cancelacion", "BasicHttpBinding_ICancelacion", self.cancel_ns
        else:
            service, port, ns = "Consulta", "BasicHttpBinding_IConsulta", self.status_ns
        if mode == "broken":
            return 200, "<wsdl:definitions this is not XML"
        if mode == "missing":
            return 404, "not found"
        if mode == "noport":
            port = port + "_other"
        address = self.base + path
        if mode == "http":
            address = "http://" + address.split("://", 1)[1]
        return 200, ('<?xml version="1.0" encoding="utf-8"?><wsdl:definitions xmlns:wsdl="%s" '
                     'xmlns:soap="%s" targetNamespace="%s"><wsdl:service name="%s"><wsdl:port name="%s" '
                     'binding="tns:%s"><soap:address location="%s"/></wsdl:port></wsdl:service>'
                     "</wsdl:definitions>" % (WSDL, WSDL_SOAP, ns, service, port, port, escape(address)))


XPD_TIMBRADO = "/timbrado/TimbradoWS"
XPD_RETENCIONES = "/retPruebas/RetencionesWS"
XPD_CANCEL = "/cancelacion/CancelacionPruebas"
XPD_CANCEL_RET = "/pruebas/CancelaRetencion"
DN_TIMBRADO = "/timbrado.asmx"
DN_CANCEL = "/cancelacion.asmx"
SAT_CANCEL_NS = "http://cancelacfd.sat.gob.mx"


class Answer(Exception):
    """How to answer, raised from an operation: (status, text) or a mode."""

    def __init__(self, mode, status=200, text=""):
        super().__init__(mode)
        self.mode, self.status, self.text = mode, status, text


class ProviderPeer(Peer):
    """What the ExpideTuFactura and FacturadorElectronico modes share."""

    def soap_body(self, body, action, expected_action, ns, names, qualified):
        if action != '"%s"' % expected_action:
            raise Refused("action %r, expected %r" % (action, expected_action))
        if body.count(b"<?xml") > 1:
            raise Refused("more than one XML declaration in the envelope")
        try:
            root = ET.fromstring(body)
        except ET.ParseError as e:
            raise Refused("not XML: %s" % e)
        children = list(root)
        if root.tag != "{%s}Envelope" % ENV or len(children) != 1 or children[0].tag != "{%s}Body" % ENV:
            raise Refused("envelope holds %s" % [c.tag for c in children])
        request = list(children[0])
        if len(request) != 1 or not request[0].tag.startswith("{%s}" % ns):
            raise Refused("body holds %s" % [b.tag for b in request])
        found = []
        for child in request[0]:
            if qualified and not child.tag.startswith("{%s}" % ns):
                raise Refused("member %s is not qualified" % child.tag)
            if not qualified and child.tag.startswith("{"):
                raise Refused("member %s is qualified" % child.tag)
            found.append((child.tag.split("}")[-1], child.text or ""))
        if [n for n, _ in found] != names:
            raise Refused("members %s, expected %s" % ([n for n, _ in found], names))
        return dict(found)

    def echo_all(self, script, *secrets):
        return "".join(self.echo(s) for s in secrets if s) if script.get("echo") else ""


class XpdPeer(ProviderPeer):
    def __init__(self, folder, domain):
        super().__init__(folder, domain)
        self.stamp_ns = "http://timbrado.ws.%s/" % domain
        self.cancel_ns = "http://cancelacion.ws.%s/" % domain

    def post(self, path, body, action, script):
        if path in (XPD_TIMBRADO, XPD_RETENCIONES):
            return self.stamp(path == XPD_RETENCIONES, body, action, script)
        if path in (XPD_CANCEL, XPD_CANCEL_RET):
            return self.cancel(path == XPD_CANCEL_RET, body, action, script)
        raise Answer("404")

    def stamp(self, retention, body, action, script):
        m = self.soap_body(body, action, "timbrar", self.stamp_ns, ["usuario", "contrasena", "cfdi"], False)
        try:
            cfdi_text = base64.b64decode(m["cfdi"], validate=True).decode("utf-8")
        except Exception as e:
            raise Refused("cfdi is no Base64 of UTF-8: %s" % e)
        self.record({"op": "timbrar", "retention": retention, "usuario": m["usuario"],
                     "contrasena": m["contrasena"], "declarations": cfdi_text.count("<?xml"), "cfdi": cfdi_text})
        s = script.get("xpd_stamp", {})
        mode = s.get("mode", "answer")
        if mode in ("fault", "truncated", "silent"):
            raise Answer(mode)
        doc = ET.fromstring(cfdi_text)
        seal = doc.get("Sello", "")
        entry, repeat = self.count_stamp(seal)
        codigo = s.get("codigo", "307" if repeat else "200")
        mensaje = s.get("mensaje", "CFDI previamente timbrado" if repeat else "Comprobante timbrado")
        kind = s.get("timbre", "stamp")
        timbre = ""
        if kind != "none":
            tfd = self.tfd(seal, entry, "1.0" if retention else "1.1", kind == "partial")
            if retention:
                close = cfdi_text.rindex("</")
                timbre = cfdi_text[:close] + "<retenciones:Complemento>" + tfd + "</retenciones:Complemento>" + \
                    cfdi_text[close:]
            else:
                timbre = tfd
        text = self.envelope(
            '<ns2:timbrarResponse xmlns:ns2="%s"><return><codigo>%s</codigo><mensaje>%s</mensaje>'
            "<timbre>%s</timbre><uuid>%s</uuid>%s</return></ns2:timbrarResponse>"
            % (self.stamp_ns, codigo, escape(mensaje), escape(timbre), entry["uuid"] if kind != "none" else "",
               self.echo_all(script, m["usuario"], m["contrasena"])))
        if mode == "late":
            raise Answer("late", 200, text)
        return text

    def cancel(self, retention, body, action, script):
        m = self.soap_body(body, action, "", self.cancel_ns, ["usuario", "token", "xmlBytes"], False)
        try:
            signed = base64.b64decode(m["xmlBytes"], validate=True).decode("utf-8")
            doc = ET.fromstring(signed)
        except Exception as e:
            raise Refused("xmlBytes is no Base64 of an XML document: %s" % e)
        if doc.tag != "{%s}Cancelacion" % SAT_CANCEL_NS:
            raise Refused("xmlBytes holds %s" % doc.tag)
        uuid_el = doc.find("{%s}Folios/{%s}UUID" % (SAT_CANCEL_NS, SAT_CANCEL_NS))
        folio = uuid_el.text if uuid_el is not None else ""
        self.record({"op": "cancelar", "retention": retention, "usuario": m["usuario"], "token": m["token"],
                     "rfc": doc.get("RfcEmisor"), "uuid": folio, "fecha": doc.get("Fecha"), "xml": signed})
        s = script.get("xpd_cancel", {})
        if s.get("mode", "answer") != "answer":
            raise Answer(s["mode"])
        codigo = s.get("codigo", "201")
        acuse = ('<?xml version="1.0" encoding="UTF-8"?><Acuse><CancelaCFDResult Fecha="2024-05-01T10:00:00" '
                 'RfcEmisor="%s"><Folios><UUID>%s</UUID><EstatusUUID>%s</EstatusUUID></Folios>'
                 "<Signature><SignatureValue>c2VsbG8tYWN1c2U=</SignatureValue></Signature></CancelaCFDResult>"
                 "</Acuse>" % (doc.get("RfcEmisor"), folio, codigo))
        return self.envelope(
            '<ns2:cancelarResponse xmlns:ns2="%s"><return><acuse>%s</acuse><codEstatus>%s</codEstatus>'
            "<codMensaje>%s</codMensaje><estatusUUIDs><item>%s</item></estatusUUIDs><uuids><item>%s</item></uuids>"
            "%s</return></ns2:cancelarResponse>"
            % (self.cancel_ns, escape(acuse) if codigo in ("200", "201", "202") else "", codigo,
               escape(s.get("mensaje", "Cancelado")), codigo, folio,
               self.echo_all(script, m["usuario"], m["token"])))


class DotNetPeer(ProviderPeer):
    OPS = {
        DN_TIMBRADO: {"obtenerTimbrado": ["CFDIcliente", "Usuario", "password"],
                      "CancelarComprobanteRetenciones": ["xmlCancelacion", "usuariotimbrado", "passwordtimbrado"]},
        DN_CANCEL: {"CancelarComprobante": ["xml", "usuario", "password"],
                    "ConsultaComprobante": ["xml", "usuario", "password"],
                    "ConsultaComprobanteRelacionados": ["xml", "usuario", "password"]},
    }

    def __init__(self, folder, domain):
        super().__init__(folder, domain)
        self.ns = "http://%s/" % domain

    def post(self, path, body, action, script):
        ops = self.OPS.get(path)
        if ops is None:
            raise Answer("404")
        op = action.strip('"')[len(self.ns):] if action.strip('"').startswith(self.ns) else ""
        if op not in ops:
            raise Refused("action %r at %s" % (action, path))
        m = self.soap_body(body, action, self.ns + op, self.ns, ops[op], True)
        document, user, password = (m[n] for n in ops[op])
        entry = {"op": op, "user": user, "password": password, "declarations": document.count("<?xml"),
                 "declared": document.startswith('<?xml version="1.0" encoding="UTF-8"?>')}
        try:
            parsed = ET.fromstring(document)
        except ET.ParseError as e:
            raise Refused("%s is not XML: %s" % (ops[op][0], e))
        entry["document"] = document
        entry["attributes"] = dict(parsed.attrib)
        folio = parsed.find("Folios/Folio")
        if folio is not None:
            entry["folio"] = dict(folio.attrib)
        self.record(entry)
        key = parsed.get("llaveCertificado", "")
        extra = self.echo_all(script, user, password, key)
        return getattr(self, op)(parsed, script, extra)

    def result(self, op, inner):
        return self.envelope('<%sResponse xmlns="%s"><%sResult>%s</%sResult></%sResponse>'
                             % (op, self.ns, op, inner, op, op))

    def obtenerTimbrado(self, doc, script, extra):
        s = script.get("dn_stamp", {})
        mode = s.get("mode", "answer")
        errores = ('<errores><Error codigo="301" mensaje="Sello mal formado" />'
                   '<Error codigo="305" mensaje="Fecha fuera de rango" /></errores>')
        if "codigo" in s:
            errores = '<errores><Error codigo=%s mensaje=%s /></errores>' % (
                quoteattr(s["codigo"]), quoteattr(s.get("mensaje", "")))
        if mode == "errores":
            return self.result("obtenerTimbrado", '<timbre esValido="False">%s</timbre>%s' % (errores, extra))
        if mode == "fault_errores":
            raise Answer("fault_text", 500, self.envelope(
                "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>Error de validacion</faultstring>"
                "<detail>%s</detail></soap:Fault>" % errores).replace("soap:", "s:"))
        if mode in ("fault", "truncated", "silent"):
            raise Answer(mode)
        seal = doc.get("Sello", "")
        entry, _ = self.count_stamp(seal)
        text = self.result("obtenerTimbrado", '<timbre esValido="True">%s</timbre>%s'
                           % (escape(self.tfd(seal, entry, self.stamp_version(doc))), extra))
        if mode == "late":
            raise Answer("late", 200, text)
        return text

    def CancelarComprobanteRetenciones(self, doc, script, extra):
        s = script.get("dn_retcancel", {})
        if s.get("mode", "answer") != "answer":
            raise Answer(s["mode"])
        folio = doc.find("Folios/Folio")
        uuid_text = folio.get("UUID") if folio is not None else ""
        return self.result("CancelarComprobanteRetenciones",
                           '<solicitud esValido="%s"><Acuse Fecha="2024-05-02T11:00:00"><Folios><UUID>%s</UUID>'
                           "<EstatusUUID>%s</EstatusUUID></Folios><Signature><SignatureValue>c2VsbG8tcmV0</SignatureValue>"
                           "</Signature></Acuse></solicitud>%s"
                           % (s.get("valid", "true"), uuid_text, s.get("status", "1201"), extra))

    def CancelarComprobante(self, doc, script, extra):
        s = script.get("dn_cancel", {})
        if s.get("mode", "answer") != "answer":
            raise Answer(s["mode"])
        folio = doc.find("Folios/Folio")
        uuid_text = folio.get("UUID") if folio is not None else ""
        status = s.get("status", "201")
        if s.get("valid", "true").upper() == "TRUE":
            inner = ('<Solicitud esValido="%s" tipoCancelacion="Cancelable sin aceptacion"><Acuse '
                     'Fecha="2024-05-02T12:00:00"><Folios><UUID>%s</UUID><EstatusUUID>%s</EstatusUUID></Folios>'
                     "<Signature><SignatureValue>c2VsbG8tY2FuY2Vs</SignatureValue></Signature></Acuse></Solicitud>"
                     % (s.get("valid", "true"), uuid_text, status))
        else:
            inner = ('<Solicitud esValido="false" estatusCancelacion="En proceso"><errores><Error codigo="%s" '
                     'mensaje="%s" /></errores></Solicitud>' % (status.lower(), escape(s.get("mensaje", "Rechazada"))))
        return self.result("CancelarComprobante", inner + extra)

    def status_inner(self, s, first):
        return ("%s<EsCancelable>%s</EsCancelable><Estado>%s</Estado><EstatusCancelacion>%s</EstatusCancelacion>"
                % (first, escape(s.get("cancelable", "Cancelable sin aceptación")), escape(s.get("estado", "Vigente")),
                   escape(s.get("estatus", ""))))

    def ConsultaComprobante(self, doc, script, extra):
        s = script.get("dn_status", {})
        if s.get("mode", "answer") != "answer":
            raise Answer(s["mode"])
        first = "<CodigoEstatus> %s </CodigoEstatus>" % escape(
            s.get("codigo", "S - Comprobante obtenido satisfactoriamente."))
        return self.result("ConsultaComprobante", self.status_inner(s, first) + extra)

    def ConsultaComprobanteRelacionados(self, doc, script, extra):
        s = script.get("dn_related", {})
        if s.get("mode", "answer") != "answer":
            raise Answer(s["mode"])
        first = "<Resultado>%s</Resultado>" % escape(s.get("resultado", "S - Comprobante obtenido satisfactoriamente."))
        related = ("<Relacionados><Padre uuid=\"%s\"/><Hijo uuid=\"11111111-2222-3333-4444-555555555555\"/>"
                   "</Relacionados>" % doc.get("UUID", ""))
        return self.result("ConsultaComprobanteRelacionados", self.status_inner(s, first) + related + extra)


def make_handler(peer):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def send(self, status, text, content_type="text/xml; charset=utf-8"):
            data = text.encode()
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data)
            self.close_connection = True

        def do_GET(self):
            path, _, query = self.path.partition("?")
            if path in (CANCEL, STATUS) and query == "wsdl":
                status, text = peer.wsdl(path, peer.script())
                return self.send(status, text)
            self.send(404, "not found", "text/plain")

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            action = self.headers.get("SOAPAction", "")
            script = peer.script()
            echo = bool(script.get("echo"))
            if self.headers.get("Content-Type", "").split(";")[0].strip() != "text/xml":
                return self.send(400, peer.fault("peer refused: content type", "", False))
            if isinstance(peer, ProviderPeer):
                return self.provider_post(body, action, script)
            try:
                if self.path == EMISION:
                    return self.answer_stamp(body, action, script, echo)
                if self.path == CANCEL:
                    folios, key = peer.cancellation(body, action)
                    c = script.get("cancel", {})
                    if c.get("fault"):
                        return self.send(500, peer.fault(c["fault"], key, echo))
                    acuse = ('<Acuse Fecha="2024-05-01T10:00:00" RfcEmisor="EKU9003173C9"><Folios><UUID>%s</UUID>'
                             "<EstatusUUID>201</EstatusUUID></Folios><Signature><SignatureValue>c2VsbG8=</SignatureValue>"
                             "</Signature></Acuse>" % (folios[0] if folios else ""))
                    items = "".join(
                        "<TransactionDetailResponse><FolioFiscal>%s</FolioFiscal><Cancelado>true</Cancelado>"
                        "<ResultCode>%s</ResultCode><ResultMessage>%s</ResultMessage></TransactionDetailResponse>"
                        % (f, c.get("code", "201"), escape(c.get("message", "Cancelado"))) for f in folios)
                    extra = peer.echo(key) if echo else ""
                    return self.send(200, peer.envelope(
                        '<CancelacionFiscalResponse xmlns="%s"><Error>%s</Error><ErrorMessage>%s</ErrorMessage>'
                        "<FoliosCancelados>%s</FoliosCancelados><AcuseSAT><![CDATA[%s]]></AcuseSAT>"
                        "<Folios>%s</Folios>%s</CancelacionFiscalResponse>"
                        % (peer.cancel_ns, c.get("error", "false"), escape(c.get("error_message", "")),
                           c.get("count", 1), acuse, items, extra)))
                if self.path == STATUS:
                    key = peer.status(body, action)
                    s = script.get("status", {})
                    extra = peer.echo(key) if echo else ""
                    return self.send(200, peer.envelope(
                        '<ConsultaEstadoCFDIResponse xmlns="%s"><TransactionId>%s</TransactionId><ConsultaResult>'
                        "<CodigoEstatus>S - Comprobante obtenido satisfactoriamente.</CodigoEstatus>"
                        "<EsCancelable>%s</EsCancelable><Estado>%s</Estado><EstatusCancelacion>%s"
                        "</EstatusCancelacion></ConsultaResult>%s</ConsultaEstadoCFDIResponse>"
                        % (peer.status_ns, uuid.uuid4(), escape(s.get("cancelable", "Cancelable sin aceptación")),
                           escape(s.get("estado", "Vigente")), escape(s.get("estatus", "")), extra)))
                self.send(404, "not found", "text/plain")
            except Refused as e:
                peer.record({"op": "refused", "path": self.path, "reason": str(e)})
                self.send(400, peer.fault("peer refused: " + str(e), "", False))

        def send_truncated(self, text):
            """A third of the answer its header announces, then the
            connection closed."""
            data = text.encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/xml; charset=utf-8")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 3])
            self.wfile.flush()
            self.close_connection = True

        def provider_post(self, body, action, script):
            try:
                return self.send(200, peer.post(self.path, body, action, script))
            except Refused as e:
                peer.record({"op": "refused", "path": self.path, "reason": str(e)})
                return self.send(400, peer.fault("peer refused: " + str(e), "", False))
            except Answer as a:
                if a.mode == "404":
                    return self.send(404, "not found", "text/plain")
                if a.mode == "late":
                    time.sleep(float(script.get("delay", 3)))
                    return self.send(a.status, a.text)
                if a.mode == "fault_text":
                    return self.send(a.status, a.text)
                if a.mode == "fault":
                    return self.send(500, peer.fault("Servicio no disponible", "", False))
                if a.mode == "truncated":
                    return self.send_truncated(peer.envelope("<Answer>" + "x" * 400 + "</Answer>"))
                self.close_connection = True  # silent

        def answer_stamp(self, body, action, script, echo):
            cfdi, key = peer.stamping(body, action)
            mode = script.get("stamp", "stamp")
            if mode in ("stamp", "late"):
                text = peer.stamp_answer(cfdi, key, script)
                if mode == "late":
                    time.sleep(float(script.get("delay", 3)))
                return self.send(200, text)
            if mode == "partial":
                return self.send(200, peer.stamp_answer(cfdi, key, script, partial=True))
            if mode == "307":
                extra = peer.echo(key) if echo else ""
                return self.send(200, peer.envelope(
                    '<EmitirComprobanteResponse xmlns="%s"><TransactionId>%s</TransactionId><Error><Code>307</Code>'
                    "<Message>CFDI previamente timbrado</Message></Error>%s</EmitirComprobanteResponse>"
                    % (peer.stamp_ns, uuid.uuid4(), extra)))
            if mode == "fault":
                return self.send(500, peer.fault("Comprobante rechazado: sello invalido", key, echo))
            if mode == "http500":
                return self.send(500, "<html><body>Internal error</body></html>", "text/html")
            if mode == "malformed":
                return self.send(200, '<?xml version="1.0"?><s:Envelope xmlns:s="%s"><s:Body><Emitir' % ENV)
            if mode == "truncated":
                return self.send_truncated(peer.stamp_answer(cfdi, key, script))
            if mode == "silent":
                self.close_connection = True
                return
            raise Refused("unknown stamp mode " + mode)

    return Handler


def main():
    p = argparse.ArgumentParser()
    p.add_argument("dir")
    p.add_argument("--domain", required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--mode", choices=["reach", "xpd", "dotnet"], default="reach")
    a = p.parse_args()
    peer = {"reach": Peer, "xpd": XpdPeer, "dotnet": DotNetPeer}[a.mode](a.dir, a.domain)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(peer))
    server.daemon_threads = True
    scheme = "http"
    if a.cert:
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(a.cert, a.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
        scheme = "https"
    port = server.server_address[1]
    peer.base = "%s://127.0.0.1:%d" % (scheme, port)
    with open(os.path.join(a.dir, "port.tmp"), "w") as f:
        f.write(str(port))
    os.replace(os.path.join(a.dir, "port.tmp"), os.path.join(a.dir, "port"))
    server.serve_forever()


if __name__ == "__main__":
    main()
