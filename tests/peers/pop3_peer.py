#!/usr/bin/python3
# A POP3 server (RFC 1939) for the POP3 resource's tests, on 127.0.0.1 and a port the system chooses.
# Arguments: user password folder. The mailbox is the folder's files "*.eml", in name order, each one
# message; messages marked by DELE are removed from the folder when the client ends with QUIT.
# It prints "PORT <n>", then every command it receives, one a line ("> USER alice", ...), and "UPDATE"
# with the names it removed.
import os, socketserver, sys, time

user, password, folder = sys.argv[1].encode(), sys.argv[2].encode(), sys.argv[3]


class Handler(socketserver.StreamRequestHandler):
    def send(self, text):
        self.wfile.write(text + b"\r\n")
        self.wfile.flush()

    def handle(self):
        names = sorted(n for n in os.listdir(folder) if n.endswith(".eml"))
        texts = [open(os.path.join(folder, n), "rb").read() for n in names]
        deleted = set()
        authorised, given = False, None
        self.send(b"+OK POP3 peer ready")
        while True:
            line = self.rfile.readline()
            if not line:
                return
            line = line.rstrip(b"\r\n")
            print("> " + line.decode("latin-1"), flush=True)
            verb, _, arg = line.partition(b" ")
            verb = verb.upper()
            if verb == b"QUIT":
                removed = []
                if authorised:
                    for i in sorted(deleted):
                        os.remove(os.path.join(folder, names[i]))
                        removed.append(names[i])
                print("UPDATE " + " ".join(removed), flush=True)
                self.send(b"+OK bye")
                return
            if not authorised:
                if verb == b"USER":
                    given = arg
                    self.send(b"+OK")
                elif verb == b"PASS" and given == user and arg == password:
                    authorised = True
                    self.send(b"+OK logged in")
                else:
                    self.send(b"-ERR who are you")
                continue
            live = [i for i in range(len(texts)) if i not in deleted]
            if verb == b"STAT":
                self.send(b"+OK %d %d" % (len(live), sum(len(texts[i]) for i in live)))
            elif verb == b"NOOP":
                self.send(b"+OK")
            elif verb in (b"RETR", b"DELE"):
                try:
                    i = int(arg) - 1
                    assert 0 <= i < len(texts) and i not in deleted
                except (ValueError, AssertionError):
                    self.send(b"-ERR no such message")
                    continue
                if verb == b"DELE":
                    deleted.add(i)
                    self.send(b"+OK deleted")
                    continue
                body = texts[i].replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
                lines = [b"." + l if l.startswith(b".") else l for l in body.split(b"\r\n")]
                if lines and lines[-1] == b"":
                    lines.pop()
                data = b"+OK %d octets\r\n" % len(texts[i]) + b"\r\n".join(lines) + b"\r\n.\r\n"
                # In two pieces, so that a message arrives in several receptions.
                half = len(data) // 2
                self.wfile.write(data[:half])
                self.wfile.flush()
                time.sleep(0.05)
                self.wfile.write(data[half:])
                self.wfile.flush()
            else:
                self.send(b"-ERR unknown command")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
print("PORT %d" % server.server_address[1], flush=True)
server.timeout = 60
deadline = time.time() + 60
while time.time() < deadline:
    server.handle_request()
