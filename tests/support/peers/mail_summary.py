"""Prints what a mail reader sees in one message file, as JSON.

  mail_summary.py FILE.eml
"""
import base64
import email
import email.policy
import json
import sys

with open(sys.argv[1], "rb") as f:
    msg = email.message_from_binary_file(f, policy=email.policy.default)


def addresses(name):
    h = msg[name]
    if h is None:
        return None
    return [{"name": a.display_name, "address": a.addr_spec} for a in h.addresses]


out = {
    "from": addresses("From"),
    "to": addresses("To"),
    "cc": addresses("Cc"),
    "bcc": addresses("Bcc"),
    "reply_to": addresses("Reply-To"),
    "subject": str(msg["Subject"]),
    "has_date": msg["Date"] is not None,
    "has_message_id": msg["Message-ID"] is not None,
    "body": None,
    "attachments": [],
    "defects": [str(d) for part in msg.walk() for d in part.defects],
}
body = msg.get_body(preferencelist=("plain",))
if body is not None:
    out["body"] = body.get_content()
for part in msg.iter_attachments():
    out["attachments"].append({
        "file_name": part.get_filename(),
        "content_type": part.get_content_type(),
        "charset": part.get_param("charset"),
        "base64": base64.b64encode(part.get_payload(decode=True)).decode(),
    })
print(json.dumps(out))
