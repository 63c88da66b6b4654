#!/usr/bin/python3
# Reads one mail as a mail reader does (Python's email package) and says what it found, one line each:
#   HEADER <name>: <value>                       the message's header fields, in order
#   PART <type> <disposition> <filename> <data>  every leaf part, its fields separated by tabs: its content
#                                                type, "inline", "attachment" or "-", its file name or "-",
#                                                its decoded bytes in Base64
#   DATE <iso>                                    the Date field as a mail reader reads it (UTC)
#   DEFECT <name>                                 what the parser found wrong
#   ERROR <what>                                  a Base64 body that strict decoding refuses, or a line of
#                                                 it longer than 76 characters
# Argument: the mail's bytes in Base64 (the "data" field of smtp_peer.py's report).
import base64, binascii, email, email.policy, email.utils, sys

raw = base64.b64decode(sys.argv[1])
message = email.message_from_bytes(raw, policy=email.policy.compat32)
for name, value in message.items():
    print("HEADER %s: %s" % (name, value))
if message["Date"]:
    print("DATE %s" % email.utils.parsedate_to_datetime(message["Date"]).isoformat())
for defect in message.defects:
    print("DEFECT %s" % type(defect).__name__)
for part in message.walk():
    for defect in part.defects if part is not message else []:
        print("DEFECT %s" % type(defect).__name__)
    if part.is_multipart():
        continue
    encoding = (part.get("Content-Transfer-Encoding") or "").strip().lower()
    if encoding == "base64":
        text = part.get_payload(decode=False)
        lines = text.splitlines()
        for line in lines:
            if len(line) > 76:
                print("ERROR line of %d characters" % len(line))
        try:
            data = binascii.a2b_base64("".join(lines).encode(), strict_mode=True)
        except (binascii.Error, ValueError) as error:
            print("ERROR %s" % error)
            data = b""
    else:
        data = part.get_payload(decode=True) or b""
    disposition = part.get_content_disposition() or "-"
    filename = part.get_filename() or "-"
    print("PART\t%s\t%s\t%s\t%s" % (part.get_content_type(), disposition, filename,
                                   base64.b64encode(data).decode()))
