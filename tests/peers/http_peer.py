#!/usr/bin/python3
# A web server for the HTTP client's tests, on 127.0.0.1 and a port the system chooses (it prints
# "PORT <n>"). Its answers by path:
#   /echo...     200, the whole request as received (head and body) as the body
#   /split       200 with a 10-byte body: the head and 4 bytes, then the 6 others 0.3 s later
#   /long        200 announcing 5 bytes and sending 12 (the rest must be cut)
#   /chunked     200 in chunked coding, without Content-Length (not supported: an empty body)
#   /huge        200 announcing 2 GB
#   /silent      no answer at all (the connection stays open)
#   anything else 404 with a short body
import socket, socketserver, sys, time


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        s = self.request
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = s.recv(65536)
            if not chunk:
                return
            data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        while len(body) < length:
            chunk = s.recv(65536)
            if not chunk:
                break
            body += chunk
        target = head.split(b" ")[1] if b" " in head else b""
        if target.startswith(b"/echo"):
            content = head + b"\r\n\r\n" + body
            s.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(content) + content)
        elif target == b"/split":
            s.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 10\r\n\r\n0123")
            time.sleep(0.3)
            s.sendall(b"456789")
        elif target == b"/long":
            s.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nHelloEXTRA!!")
        elif target == b"/chunked":
            s.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nHello\r\n0\r\n\r\n")
        elif target == b"/huge":
            s.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\nxxxx")
        elif target == b"/silent":
            time.sleep(30)
            return
        else:
            s.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here.")
        # Keep-alive: the client ends the connection.
        try:
            s.settimeout(5)
            s.recv(1)
        except OSError:
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
print("PORT %d" % server.server_address[1], flush=True)
server.timeout = 60
deadline = time.time() + 60
while time.time() < deadline:
    server.handle_request()
