#!/usr/bin/python3
# A mail server for the SMTP client's tests (aiosmtpd, Debian python3-aiosmtpd) on 127.0.0.1, on a port
# the system chooses. It prints "PORT <n>", then one JSON line per mail received (a recipient whose local
# part starts with "refused" is refused with 550):
#   {"from": ..., "to": [...], "data": <base64 of the text as received>, "auth": <user or null>}
# Arguments: [mechanism user password]. With them, authentication is required and only that mechanism
# is offered (LOGIN, PLAIN, CRAM-MD5 or DIGEST-MD5: the last two are checked here with hmac and hashlib,
# independently of the client). Without them, no authentication is offered. It serves for a minute, or for
# the seconds DORVAN_SMTP_PEER_SECONDS gives (a benchmark's longer run).
import asyncio, base64, hashlib, hmac, json, logging, os, sys, warnings

warnings.filterwarnings("ignore")
logging.disable(logging.CRITICAL)

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

MECHANISMS = ["LOGIN", "PLAIN", "CRAM-MD5", "DIGEST-MD5"]
mechanism = sys.argv[1] if len(sys.argv) > 3 else None
user = sys.argv[2].encode() if mechanism else b""
password = sys.argv[3].encode() if mechanism else b""


def md5(b):
    return hashlib.md5(b).digest()


class Handler:
    # A recipient whose local part starts with "refused" is unknown here (a permanent refusal).
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("refused"):
            return "550 5.1.1 No such user"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        login = session.auth_data
        if isinstance(login, LoginPassword):
            login = login.login
        print(json.dumps({
            "from": envelope.mail_from,
            "to": envelope.rcpt_tos,
            "data": base64.b64encode(envelope.original_content or envelope.content).decode(),
            "auth": login.decode() if isinstance(login, bytes) else login,
        }), flush=True)
        return "250 OK"

    async def auth_CRAM__MD5(self, server, args):
        challenge = ("<%s.%d@peer.test>" % (os.urandom(6).hex(), os.getpid())).encode()
        answer = await server.challenge_auth(challenge)
        if not isinstance(answer, bytes) or b" " not in answer:
            return AuthResult(success=False)
        name, digest = answer.rsplit(b" ", 1)
        good = hmac.new(password, challenge, "md5").hexdigest().encode()
        return AuthResult(success=name == user and hmac.compare_digest(digest, good), auth_data=name)

    async def auth_DIGEST__MD5(self, server, args):
        nonce = base64.b64encode(os.urandom(12)).decode()
        realm = "peer.test"
        challenge = 'realm="%s",nonce="%s",qop="auth",charset=utf-8,algorithm=md5-sess' % (realm, nonce)
        answer = await server.challenge_auth(challenge)
        if not isinstance(answer, bytes):
            return AuthResult(success=False)
        fields = {}
        for part in answer.decode().split(","):
            if "=" in part:
                k, v = part.split("=", 1)
                fields[k.strip()] = v.strip().strip('"')
        if fields.get("username", "").encode() != user or fields.get("nonce") != nonce:
            return AuthResult(success=False)
        a1 = md5(user + b":" + realm.encode() + b":" + password) + (":%s:%s" % (nonce, fields["cnonce"])).encode()
        a2 = ("AUTHENTICATE:%s" % fields["digest-uri"]).encode()
        hexa1, hexa2 = hashlib.md5(a1).hexdigest(), hashlib.md5(a2).hexdigest()
        expected = hashlib.md5(("%s:%s:%s:%s:%s:%s" % (hexa1, nonce, fields["nc"], fields["cnonce"],
                                                     fields["qop"], hexa2)).encode()).hexdigest()
        if fields.get("response") != expected:
            return AuthResult(success=False)
        proof = hashlib.md5(("%s:%s:%s:%s:%s:%s" % (hexa1, nonce, fields["nc"], fields["cnonce"], fields["qop"],
                                                  hashlib.md5(("::%s" % fields["digest-uri"]).encode()).hexdigest())
                             ).encode()).hexdigest()
        if await server.challenge_auth("rspauth=" + proof) != b"":
            return AuthResult(success=False)
        return AuthResult(success=True, auth_data=user)


def authenticator(server, session, envelope, mech, data):
    ok = isinstance(data, LoginPassword) and data.login == user and data.password == password
    return AuthResult(success=ok, auth_data=data)


async def main():
    loop = asyncio.get_running_loop()
    handler = Handler()
    if mechanism:
        excluded = [m for m in MECHANISMS if m != mechanism]
        factory = lambda: SMTP(handler, auth_required=True, auth_require_tls=False, authenticator=authenticator,
                               auth_exclude_mechanism=excluded)
    else:
        factory = lambda: SMTP(handler, auth_exclude_mechanism=MECHANISMS)
    server = await loop.create_server(factory, "127.0.0.1", 0)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    await asyncio.sleep(float(os.environ.get("DORVAN_SMTP_PEER_SECONDS", "60")))


asyncio.run(main())
