#!/usr/bin/python3
# The reference of the e-mail tele-alarm's benchmark: Python's smtplib sends the same mails to the same mail
# server, one connection per mail as the station does (EHLO, MAIL FROM, RCPT TO, DATA, QUIT).
#   mail_smtplib.py <port> <count> < message
# The message's bytes come on standard input; the recipient of mail i is user<i % 100>@centre.test. Prints
# one line: "sent <n> seconds <elapsed> p50_ms <median> p99_ms <99th percentile>" (latency of each mail,
# from its connection to the end of DATA).
import smtplib, sys, time

port, count = int(sys.argv[1]), int(sys.argv[2])
message = sys.stdin.buffer.read()
latencies = []
start = time.monotonic()
for i in range(count):
    begin = time.monotonic()
    with smtplib.SMTP("127.0.0.1", port) as client:
        client.sendmail("station@site.test", ["user%d@centre.test" % (i % 100)], message)
    latencies.append(time.monotonic() - begin)
elapsed = time.monotonic() - start
latencies.sort()
pick = lambda q: latencies[min(len(latencies) - 1, int(q * len(latencies)))] * 1000 if latencies else 0
print("sent %d seconds %.3f p50_ms %.2f p99_ms %.2f" % (count, elapsed, pick(0.5), pick(0.99)), flush=True)
