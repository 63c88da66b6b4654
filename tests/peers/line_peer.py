#!/usr/bin/python3
# A small line peer for the script driver's tests, on 127.0.0.1 and a port the system chooses. It serves
# one conversation: it greets with "HELLO <site>", waits for "ACK HELLO <site>", sends "VALUE <value>",
# then waits for "GOT <value>" and "BYE" and for the client to close the line. Lines it receives end in
# CR (an LF after it is ignored). It prints "PORT <n>", every line it receives ("> ..."), and at the end
# "CLOSED" when the client ended the line, "OK" when the whole conversation was as expected.
import socket, sys

site, value = sys.argv[1], sys.argv[2]
server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.bind(("127.0.0.1", 0))
server.listen(1)
server.settimeout(60)
print("PORT %d" % server.getsockname()[1], flush=True)
link, _ = server.accept()
link.settimeout(30)
pending = b""


def line():
    global pending
    while b"\r" not in pending:
        chunk = link.recv(4096)
        if not chunk:
            return None
        pending += chunk
    text, _, pending = pending.partition(b"\r")
    pending = pending.lstrip(b"\n")
    text = text.decode("latin-1")
    print("> " + text, flush=True)
    return text


link.sendall(("HELLO %s\r\n" % site).encode())
heard = [line()]
link.sendall(("VALUE %s\r\n" % value).encode())
heard += [line(), line()]
closed = line() is None and link.recv(1) == b""
if closed:
    print("CLOSED", flush=True)
if heard == ["ACK HELLO " + site, "GOT " + value, "BYE"] and closed:
    print("OK", flush=True)
link.close()
