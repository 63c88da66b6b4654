#!/usr/bin/python3
# The reference beside the e-mail tele-alarm's benchmark: Python's smtplib sending the same mails to the same
# mail server (tests/peers/smtp_peer.py), one connection a mail as the agent opens them, one after the other.
# Arguments: port count from to file (the mail's text as the agent sent it). Prints one line:
#   MAILS <n> SECONDS <s> P50 <s> P99 <s>
# the p50 and p99 being the time from a mail's connection to the end of its DATA.
import smtplib, sys, time

port, count, sender, recipient, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
with open(path, "rb") as f:
    message = f.read()

times = []
start = time.monotonic()
for _ in range(count):
    t0 = time.monotonic()
    with smtplib.SMTP("127.0.0.1", port, local_hostname="localhost") as smtp:
        smtp.sendmail(sender, [recipient], message)
        times.append(time.monotonic() - t0)
elapsed = time.monotonic() - start
times.sort()
print("MAILS %d SECONDS %.6f P50 %.6f P99 %.6f" % (
    count, elapsed, times[len(times) // 2], times[min(len(times) - 1, (len(times) * 99) // 100)]), flush=True)
