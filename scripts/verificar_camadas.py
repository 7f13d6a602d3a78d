#!/usr/bin/env python3
"""Checks that the folders of the tree include one another one way only.

The tree is a stack of layers, bottom first:

    platform <- db <- dfe <- service (its folders in order)
             <- the document families <- app <- tools <- tests <- bench

A folder may include itself and any layer below it. The families sit side by
side: one never includes another, and inside a family its rooms go one way
(model <- issuing <- printouts <- service). Test code (`*_test.cpp`, the
`*_teste.h` helpers) may also include the test support under tests/.

Fails when an include climbs, when the folder edges form a cycle, when a
source sits in a folder no layer names, or when an include names a file of
the tree that does not exist.
"""
import os
import re
import sys

# Bottom first; each entry a folder of the tree (its subfolders belong to it).
BASE = [
    "platform",
    "db",
    "dfe",
    "service/text",
    "service/core",
    "service/http",
    "service/host",
    "service/queues",
    "service/decoding",
    "service/emission",
    "service/repositories",
    "service/requests",
    "service/terminals",
    "service/windows",
    "service/startup",
]

# Each family's rooms, bottom first. Families never include one another.
FAMILIAS = {
    "nfe": ["model", "issuing", "printouts", "service"],
    "mdfe": ["model", "issuing", "printouts", "service"],
    "sat": ["model", "device", "emulator", "issuing", "printouts", "service"],
}

# Above every family, bottom first. Folders of one entry (tools/*) are
# siblings: they do not include one another.
TOPO = ["app", "tools", "tests", "bench"]

FONTES = (".h", ".cpp", ".c", ".in")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
IGNORADAS = {"build", ".git", "schemas", "data"}


def unidades():
    """[(folder, rank, family)] where rank orders the layers."""
    lista = []
    for i, p in enumerate(BASE):
        lista.append((p, (i, 0), None))
    topo_familias = len(BASE)
    for familia, salas in FAMILIAS.items():
        for j, sala in enumerate(salas):
            lista.append((f"{familia}/{sala}", (topo_familias, j), familia))
    for i, p in enumerate(TOPO):
        lista.append((p, (topo_familias + 1 + i, 0), None))
    return lista


def unidade_de(caminho, lista):
    """The unit (folder of a layer) a path of the tree belongs to, or None."""
    melhor = None
    for u in lista:
        if caminho == u[0] or caminho.startswith(u[0] + "/"):
            if melhor is None or len(u[0]) > len(melhor[0]):
                melhor = u
    return melhor


def subpasta(caminho, unidade):
    """For a sibling layer (tools/*), the folder below it: tools/importer."""
    resto = caminho[len(unidade) + 1:].split("/")
    return unidade + "/" + resto[0] if len(resto) > 1 else unidade


def eh_teste(caminho):
    nome = os.path.basename(caminho)
    return nome.endswith(("_test.cpp", "_teste.h", "_teste.cpp"))


def pode_incluir(de, para, teste):
    """Whether unit `de` may include unit `para` (both from unidades())."""
    if de[0] == para[0]:
        return True
    if teste and para[0] == "tests":
        return True
    (nd, sd), fd = de[1], de[2]
    (np, sp), fp = para[1], para[2]
    if fd is not None and fp is not None:
        return fd == fp and sp < sd
    if fp is not None:  # a family from below it, or from above
        return nd > np
    return (nd, sd) > (np, sp)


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
    lista = unidades()
    falhas = []
    arestas = {}
    grafo = {}
    for base, pastas, arquivos in os.walk(raiz):
        rel_base = os.path.relpath(base, raiz)
        pastas[:] = sorted(p for p in pastas
                           if not (rel_base == "." and p in IGNORADAS) and not p.startswith("."))
        for nome in sorted(arquivos):
            if not nome.endswith(FONTES):
                continue
            arquivo = os.path.normpath(os.path.join(rel_base, nome))
            de = unidade_de(arquivo, lista)
            if de is None:
                falhas.append(f"{arquivo} is in a folder no layer of {os.path.basename(__file__)} names")
                continue
            if de[0] == "service" or os.path.dirname(arquivo) in FAMILIAS:
                falhas.append(f"{arquivo} is not in a folder of its layer")
            with open(os.path.join(raiz, arquivo), encoding="utf-8") as f:
                texto = f.read()
            nome_de = subpasta(arquivo, de[0]) if de[0] == "tools" else de[0]
            for alvo in INCLUDE.findall(texto):
                if "/" not in alvo:
                    continue  # beside the file, or generated by the build
                para = unidade_de(alvo, lista)
                if para is None:
                    continue  # an outside library's header
                if not os.path.exists(os.path.join(raiz, alvo)):
                    falhas.append(f"{arquivo} includes {alvo}, which does not exist")
                    continue
                nome_para = subpasta(alvo, para[0]) if para[0] == "tools" else para[0]
                if nome_de == nome_para:
                    continue
                arestas.setdefault((nome_de, nome_para), []).append(arquivo)
                # Test code reaches the test support, which reaches back down:
                # only the product's own edges must be free of cycles.
                if not eh_teste(arquivo):
                    grafo.setdefault(nome_de, set()).add(nome_para)
                if not pode_incluir(de, para, eh_teste(arquivo)) or (
                        de[0] == para[0] == "tools"):
                    falhas.append(f"{arquivo} includes {alvo}: {nome_para}/ is not below {nome_de}/")
    for (de, para), arquivos in sorted(arestas.items()):
        print(f"{de} -> {para} ({len(arquivos)} file{'s' if len(arquivos) > 1 else ''})")
    c = ciclo(grafo)
    if c:
        falhas.append("include cycle: " + " -> ".join(c))
    if falhas:
        for f in falhas:
            print("verificar_camadas: " + f, file=sys.stderr)
        return 1
    print(f"verificar_camadas: {len(lista)} folders, {len(arestas)} edges, all one way")
    return 0


if __name__ == "__main__":
    sys.exit(main())
