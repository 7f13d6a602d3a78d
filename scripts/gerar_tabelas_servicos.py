#!/usr/bin/env python3
"""Builds the service-address tables (dfe/servicos/*.ini) from the authorities'
published address lists. Run by hand when the lists change:
    scripts/gerar_tabelas_servicos.py <pasta dos enderecos> dfe/servicos
"""
import json
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

UFS = ["AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
       "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"]
AMBIENTES = [("producao", "P", "1"), ("homologacao", "H", "2")]
# Names of the published lists -> names the service classes ask for.
NOMES = {
    "NfeDistribuicaoDFe": "NFeDistribuicaoDFe",
    "RecepcaoEPEC": "EventoEPEC",
    "CscNFCe": "AdministrarCSCNFCe",
    "NfeConsultaDest": None,  # retired national service
    "EPECStatusServico": None,
}
LUGARES = {"SVCAN": "SVC-AN", "SVCRS": "SVC-RS"}
NS_WSDL = "http://www.portalfiscal.inf.br/nfe/wsdl/"
SERVICOS_SOAP = {
    "NfeAutorizacao": "NFeAutorizacao", "NfeRetAutorizacao": "NFeRetAutorizacao",
    "NfeInutilizacao": "NfeInutilizacao", "NfeConsultaProtocolo": "NFeConsultaProtocolo",
    "NfeStatusServico": "NFeStatusServico", "RecepcaoEvento": "RecepcaoEvento",
    "NfeConsultaCadastro": "CadConsultaCadastro",
}


def ler(arquivo):
    """{place: {env letter: [(service, version, method, operation, url)]}}"""
    r = ET.parse(arquivo).getroot()
    res = {}
    for uf in r.findall("UF"):
        sigla = uf.find("sigla").text.strip()
        sigla = LUGARES.get(sigla, sigla)
        for tag, letra, _ in AMBIENTES:
            amb = uf.find(tag)
            if amb is None:
                continue
            for e in amb:
                url = (e.text or "").strip()
                res.setdefault(sigla, {}).setdefault(letra, []).append(
                    (e.tag, e.get("version", ""), e.get("method", ""), e.get("operation", ""), url))
    return res


def versao(v):
    n = float(v)
    if n >= 100:  # the QR-code lists write 200 / 300 for 2.00 / 3.00
        n = n / 100
    return f"{n:.2f}"


def chaves(servicos, modelo):
    linhas = []
    for nome, ver, _met, _op, url in servicos:
        if not url:
            continue
        if nome == "NfeConsultaQR":
            linhas.append(f"URL-QRCode_{versao(ver)}={url}")
            continue
        nome = NOMES.get(nome, nome)
        if nome is None:
            continue
        linhas.append(f"{nome}_{versao(ver)}={url}")
    return linhas


def tabela_nfe(pasta, modelo, arquivo, autorizadores, consulta):
    dados = ler(pasta / arquivo)
    codigo = "55" if modelo == "NFe" else "65"
    aut = autorizadores[codigo]
    out = [f"; Endereços dos serviços de {modelo} por UF e ambiente (P produção, H homologação).",
           "; Gerado de listas publicadas pelas autoridades; um arquivo com este nome e",
           "; extensão .ini ao lado do executável substitui esta tabela.", ""]
    lugares = [u for u in dados if u not in UFS]
    for uf in UFS:
        for _tag, letra, codamb in AMBIENTES:
            out.append(f"[{modelo}_{uf}_{letra}]")
            destino = aut.get(uf, "SVRS")
            destino = LUGARES.get(destino, destino)
            linhas = chaves(dados.get(uf, {}).get(letra, []), modelo)
            if destino != uf:
                out.append(f"Usar={modelo}_{destino}_{letra}")
            if uf == "BA" and modelo == "NFe":
                out.append("SoapAction=SOAP_V4_BA")
            out.extend(linhas)
            if modelo == "NFCe":
                url = consulta.get(codamb, {}).get(uf, "")
                if url:
                    out.append(f"URL-ConsultaNFCe={url}")
                qr = [l for l in linhas if l.startswith("URL-QRCode_")]
                if qr:  # the newest version also without version
                    out.append("URL-QRCode=" + sorted(qr)[-1].split("=", 1)[1])
            out.append("")
    for lugar in sorted(lugares):
        for _tag, letra, _ in AMBIENTES:
            linhas = chaves(dados[lugar].get(letra, []), modelo)
            if lugar == "AN":
                linhas = [l for l in linhas if l.startswith(("RecepcaoEvento_", "NFeDistribuicaoDFe_"))]
            out.append(f"[{modelo}_{lugar}_{letra}]")
            out.extend(linhas)
            out.append("")
    if modelo == "NFe":
        for sufixo, lugar in (("", "SVRS"), ("_SP", "SP"), ("_BA", "BA")):
            servs = {s[0]: s for s in dados[lugar]["P"]}
            wsdl, soap = [], []
            for nome, chave in SERVICOS_SOAP.items():
                if nome not in servs:
                    continue
                _n, ver, met, op, _u = servs[nome]
                wsdl.append(f"{chave}_{versao(ver)}={NS_WSDL}{op}")
                soap.append(f"{chave}_{versao(ver)}={NS_WSDL}{op}/{met}")
            if sufixo != "_BA":
                out += [f"[WSDL_V4{sufixo}]"] + wsdl + [""]
            out += [f"[SOAP_V4{sufixo}]"] + soap + [""]
    return out


def tabela_mdfe(pasta):
    dados = ler(pasta / "mdfe_wsmdfe_3.00.xml")
    nomes = {"MDFeRecepcaoEvento": "RecepcaoEvento", "MDFeConsulta": "MDFeConsultaProtocolo",
             "MDFeDistribuicaoDFe": "MDFeDistDFeInt"}
    out = ["; Endereços dos serviços de MDF-e: todas as UFs usam a SVRS.",
           "; Um arquivo com este nome e extensão .ini ao lado do executável substitui esta tabela.", ""]
    for uf in UFS:
        for _t, letra, _ in AMBIENTES:
            out += [f"[MDFe_{uf}_{letra}]", f"Usar=MDFe_SVRS_{letra}", ""]
    for _t, letra, _ in AMBIENTES:
        out.append(f"[MDFe_SVRS_{letra}]")
        for nome, ver, _m, _o, url in dados["RS"][letra]:
            out.append(f"{nomes.get(nome, nome)}_{versao(ver)}={url}")
        out.append("URL-QRCode=https://dfe-portal.svrs.rs.gov.br/mdfe/qrCode")
        out.append("URL-ConsultaMDFe=https://dfe-portal.svrs.rs.gov.br/mdfe/consulta")
        out.append("")
    return out


def tabela_gtin():
    out = ["; Endereço da consulta de GTIN: todas as UFs usam a SVRS.",
           "; Um arquivo com este nome e extensão .ini ao lado do executável substitui esta tabela.", ""]
    for uf in UFS:
        for _t, letra, _ in AMBIENTES:
            out += [f"[GTIN_{uf}_{letra}]", f"Usar=GTIN_SVRS_{letra}", ""]
    for _t, letra, _ in AMBIENTES:
        out += [f"[GTIN_SVRS_{letra}]",
                "GTINConsulta_1.00=https://dfe-servico.svrs.rs.gov.br/ws/ccgConsGTIN/ccgConsGTIN.asmx", ""]
    return out


def main():
    pasta, destino = Path(sys.argv[1]), Path(sys.argv[2])
    aut = json.loads((pasta / "nfe_autorizadores.json").read_text())
    consulta = json.loads((pasta / "nfe_uri_consulta_nfce.json").read_text())
    nfe = tabela_nfe(pasta, "NFe", "nfe_wsnfe_4.00_mod55.xml", aut, consulta)
    nfce = tabela_nfe(pasta, "NFCe", "nfe_wsnfe_4.00_mod65.xml", aut, consulta)[4:]
    for nome, linhas in (("FdkNFeServicos", nfe + nfce), ("FdkMDFeServicos", tabela_mdfe(pasta)),
                         ("FdkGTINServicos", tabela_gtin())):
        (destino / f"{nome}.ini").write_bytes("\r\n".join(linhas).encode("utf-8") + b"\r\n")


main()
