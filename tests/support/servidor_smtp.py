"""SMTP server on loopback for the e-mail tests (aiosmtpd).

Every accepted message is written to the folder given with --pasta as
<n>.eml (the message as received) and <n>.json (envelope and the message
parsed by Python's own e-mail package: headers, text parts and attachments
in Base64), both complete before the server answers the DATA command.

Options: --porta, --pasta, --usuario/--senha (AUTH required),
--starttls CERT KEY (STARTTLS required), --smtps CERT KEY (TLS from the
first byte), --recusar-remetente ADDRESS (MAIL FROM refused with 550).
"""
import argparse
import asyncio
import base64
import email
import email.policy
import json
import os
import signal
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Gravador:
    def __init__(self, pasta, recusar):
        self.pasta = pasta
        self.recusar = set(recusar or [])
        self.n = 0

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if address in self.recusar:
            return "550 5.7.1 Remetente recusado"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.n += 1
        base = os.path.join(self.pasta, str(self.n))
        bruto = envelope.original_content or envelope.content
        msg = email.message_from_bytes(bruto, policy=email.policy.default)
        partes = []
        for parte in msg.walk():
            if parte.is_multipart():
                continue
            nome = parte.get_filename()
            conteudo = parte.get_payload(decode=True) or b""
            partes.append({
                "tipo": parte.get_content_type(),
                "nome": nome,
                "anexo": nome is not None,
                "base64": base64.b64encode(conteudo).decode("ascii"),
                "texto": conteudo.decode("utf-8", "replace") if nome is None else None,
            })
        dados = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "from": str(msg.get("From", "")),
            "to": str(msg.get("To", "")),
            "cc": str(msg.get("Cc", "")),
            "subject": str(msg.get("Subject", "")),
            "content_type": msg.get_content_type(),
            "partes": partes,
        }
        with open(base + ".eml.tmp", "wb") as f:
            f.write(bruto)
        os.replace(base + ".eml.tmp", base + ".eml")
        with open(base + ".json.tmp", "w", encoding="utf-8") as f:
            json.dump(dados, f, ensure_ascii=False)
        os.replace(base + ".json.tmp", base + ".json")
        return "250 Message accepted for delivery"


class Autenticador:
    def __init__(self, usuario, senha):
        self.usuario = usuario.encode()
        self.senha = senha.encode()

    def __call__(self, server, session, envelope, mechanism, auth_data):
        if isinstance(auth_data, LoginPassword) and auth_data.login == self.usuario \
                and auth_data.password == self.senha:
            return AuthResult(success=True)
        return AuthResult(success=False, handled=False)


def contexto(cert, chave):
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, chave)
    return ctx


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--porta", type=int, required=True)
    ap.add_argument("--pasta", required=True)
    ap.add_argument("--usuario")
    ap.add_argument("--senha", default="")
    ap.add_argument("--starttls", nargs=2)
    ap.add_argument("--smtps", nargs=2)
    ap.add_argument("--recusar-remetente", action="append")
    a = ap.parse_args()

    kwargs = {}
    if a.usuario:
        kwargs["authenticator"] = Autenticador(a.usuario, a.senha)
        kwargs["auth_required"] = True
        kwargs["auth_require_tls"] = bool(a.starttls)
    if a.starttls:
        kwargs["tls_context"] = contexto(*a.starttls)
        kwargs["require_starttls"] = True
    controlador = Controller(
        Gravador(a.pasta, a.recusar_remetente), hostname="127.0.0.1", port=a.porta,
        ssl_context=contexto(*a.smtps) if a.smtps else None, server_kwargs=kwargs)
    controlador.start()
    print("PRONTO", flush=True)
    parar = asyncio.Event()

    def ao_sinal(*_):
        controlador.stop(no_assert=True)
        sys.exit(0)

    signal.signal(signal.SIGTERM, ao_sinal)
    signal.signal(signal.SIGINT, ao_sinal)
    signal.pause()


if __name__ == "__main__":
    main()
