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
before is answered "307" with the stamp it got.

What each answer is comes from DIR/script.json, read at every request (absent
keys take their default):
  "stamp":  "stamp" | "late" (stamp, then answer after "delay" seconds) |
            "307" (no stamp) | "fault" (HTTP 500 with a Fault) | "malformed" |
            "truncated" | "silent" (close without answering) | "http500"
            (an HTTP error page) | "partial" (a stamp without SelloSAT)
  "wsdl":   "ok" | "broken" (not XML) | "noport" | "http" (declares a plain
            http address) | "missing" (404)
  "cancel": {"error": "false", "count": 1, "code": "201", "message": "..."}
  "status": {"estado": "Vigente", "cancelable": "...", "estatus": ""}
  "echo":   true: every answer and fault repeats the key it was sent, raw,
            URL-encoded, XML-escaped, JSON-escaped and in Base64
  "delay":  seconds for "late" (default 3)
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

    def stamp_answer(self, cfdi, key, script, repeat_ok=True, partial=False):
        seal = cfdi.get("Sello", "")
        entry, repeat = self.count_stamp(seal)
        attrs = [("xmlns:tfd", "http://www.sat.gob.mx/TimbreFiscalDigital"),
                 ("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance"),
                 ("xsi:schemaLocation", "http://www.sat.gob.mx/TimbreFiscalDigital "
                  "http://www.sat.gob.mx/sitio_internet/cfd/TimbreFiscalDigital/TimbreFiscalDigitalv11.xsd"),
                 ("Version", "1.1"), ("UUID", entry["uuid"]), ("FechaTimbrado", entry["fecha"]),
                 ("RfcProvCertif", "SAT970701NN3"), ("SelloCFD", seal), ("NoCertificadoSAT", "30001000000400002495")]
        if not partial:
            attrs.append(("SelloSAT", base64.b64encode(("sello-sat-" + entry["uuid"]).encode() * 8).decode()))
        tfd = "<tfd:TimbreFiscalDigital%s/>" % "".join(" %s=%s" % (n, quoteattr(v)) for n, v in attrs)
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
            try:
                if self.path == EMISION:
                    return self.answer_stamp(body, action, script, echo)
                if self.path == CANCEL:
                    folios, key = peer.cancellation(body, action)
                    c = script.get("cancel", {})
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
                text = peer.stamp_answer(cfdi, key, script).encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/xml; charset=utf-8")
                self.send_header("Content-Length", str(len(text)))
                self.end_headers()
                self.wfile.write(text[: len(text) // 3])
                self.wfile.flush()
                self.close_connection = True
                return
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
    a = p.parse_args()
    peer = Peer(a.dir, a.domain)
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
