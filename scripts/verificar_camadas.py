#!/usr/bin/env python3
"""Checks that the folders of service/ include one another one way only.

Lists every include edge between two folders of service/ and fails when a
folder includes one above it in CAMADAS, when the edges form a cycle, when a
folder is missing from CAMADAS or when a source sits directly in service/.
"""
import os
import re
import sys

# Bottom first: a folder may include only itself and the folders before it.
CAMADAS = [
    "text",
    "core",
    "http",
    "host",
    "queues",
    "decoding",
    "emission",
    "repositories",
    "requests",
    "terminals",
    "windows",
    "startup",
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"service/([^/"]+)/[^"]+"', re.M)


def arestas(raiz):
    """{(from, to): [files]} for every include of another service folder."""
    servico = os.path.join(raiz, "service")
    resultado = {}
    soltos = []
    pastas = set()
    for entrada in sorted(os.listdir(servico)):
        caminho = os.path.join(servico, entrada)
        if os.path.isfile(caminho):
            if entrada.endswith((".h", ".cpp")):
                soltos.append(entrada)
            continue
        pastas.add(entrada)
        for base, _, arquivos in os.walk(caminho):
            for nome in sorted(arquivos):
                if not nome.endswith((".h", ".cpp")):
                    continue
                arquivo = os.path.join(base, nome)
                with open(arquivo, encoding="utf-8") as f:
                    texto = f.read()
                for destino in INCLUDE.findall(texto):
                    if destino != entrada:
                        resultado.setdefault((entrada, destino), []).append(
                            os.path.relpath(arquivo, raiz))
    return resultado, soltos, pastas


def ciclo(grafo):
    """One cycle of the graph as a list of nodes, or None."""
    estado = {}

    def visitar(no, pilha):
        estado[no] = 1
        pilha.append(no)
        for prox in sorted(grafo.get(no, ())):
            if estado.get(prox) == 1:
                return pilha[pilha.index(prox):] + [prox]
            if prox not in estado:
                achado = visitar(prox, pilha)
                if achado:
                    return achado
        pilha.pop()
        estado[no] = 2
        return None

    for no in sorted(grafo):
        if no not in estado:
            achado = visitar(no, [])
            if achado:
                return achado
    return None


def main():
    raiz = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    edges, soltos, pastas = arestas(raiz)
    falhas = []
    for s in soltos:
        falhas.append(f"service/{s} is not in a folder of service/")
    for p in sorted(pastas - set(CAMADAS)):
        falhas.append(f"service/{p}/ is not listed in CAMADAS of {os.path.basename(__file__)}")
    nivel = {p: i for i, p in enumerate(CAMADAS)}
    grafo = {}
    for (de, para), arquivos in sorted(edges.items(), key=lambda e: (nivel.get(e[0][0], 99), e[0][1])):
        print(f"{de} -> {para} ({len(arquivos)} file{'s' if len(arquivos) > 1 else ''})")
        grafo.setdefault(de, set()).add(para)
        if para not in nivel:
            falhas.append(f"{arquivos[0]} includes service/{para}/, which does not exist")
        elif de in nivel and nivel[para] > nivel[de]:
            for a in arquivos:
                falhas.append(f"{a} includes service/{para}/, above service/{de}/")
    c = ciclo(grafo)
    if c:
        falhas.append("include cycle: " + " -> ".join(c))
    if falhas:
        for f in falhas:
            print("verificar_camadas: " + f, file=sys.stderr)
        return 1
    print(f"verificar_camadas: {len(CAMADAS)} folders, {len(edges)} edges, all one way")
    return 0


if __name__ == "__main__":
    sys.exit(main())
