"""An SMTP server on 127.0.0.1 for the tests (aiosmtpd).

Binds a free port and writes it to DIR/port. Every message that arrives is
kept as DIR/msg-N.eml (the bytes of DATA) and DIR/msg-N.json (envelope sender,
envelope recipients, the login used).

  smtp_peer.py DIR [--mode plain|starttls|smtps] [--cert PEM --key PEM]
               [--user NAME --password SECRET]
"""
import argparse
import asyncio
import json
import os
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Keeper:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "msg-%d" % self.count)
        login = session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else ""
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(base + ".json.tmp", "w") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos, "login": login}, f)
        os.rename(base + ".json.tmp", base + ".json")
        return "250 OK"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("dir")
    p.add_argument("--mode", default="plain", choices=["plain", "starttls", "smtps"])
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--user")
    p.add_argument("--password")
    a = p.parse_args()

    ctx = None
    if a.mode != "plain":
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(a.cert, a.key)

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == a.user
              and auth_data.password.decode() == a.password)
        return AuthResult(success=ok, auth_data=auth_data)

    handler = Keeper(a.dir)

    def factory():
        kw = dict(hostname="localhost", auth_require_tls=False)
        if a.user:
            kw.update(authenticator=authenticate, auth_required=True)
        if a.mode == "starttls":
            kw.update(tls_context=ctx, require_starttls=True)
        return SMTP(handler, **kw)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(
        loop.create_server(factory, "127.0.0.1", 0, ssl=ctx if a.mode == "smtps" else None))
    port = server.sockets[0].getsockname()[1]
    with open(os.path.join(a.dir, "port.tmp"), "w") as f:
        f.write(str(port))
    os.rename(os.path.join(a.dir, "port.tmp"), os.path.join(a.dir, "port"))
    loop.run_forever()


if __name__ == "__main__":
    main()
