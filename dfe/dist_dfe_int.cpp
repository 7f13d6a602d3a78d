/*
 * Builds the request for distributed fiscal documents and reads the answer, including the
 * compressed documents inside it. GerarXML turns the fields into one query; LerXml reads the outer
 * answer, then decodes, unpacks and parses each document and has NomearArquivo choose its file
 * name. tagDFe adapts the element names to the document family. The two gzip helpers report
 * failure differently: compressing returns an empty optional, while unpacking throws, which LerXml
 * turns into false.
 */
#include "dfe/dist_dfe_int.h"

#include <zlib.h>

#include "dfe/conversao_dfe_antigo.h"
#include "dfe/fdk_dfe.h"
#include "dfe/mensagens_util.h"
#include "platform/util/acentos.h"
#include "platform/util/base64.h"
#include "platform/util/digitos.h"
#include "platform/util/formatos.h"

namespace dfe {

using platform::PreencherEsquerda;
using platform::SomenteNumeros;

std::string TDistDFeInt::GerarXML() {
    // Stored back into the field, so the punctuation is gone from the object after the call.
    CNPJCPF = SomenteNumeros(CNPJCPF);
    std::string numero;
    // The number of digits picks the tag: up to 11 is a CPF, more is a CNPJ. "123.456.789-09"
    // leaves 11 digits and goes out as CPF; 13 digits are padded to 14 and go out as CNPJ. An
    // empty value still yields an empty CPF element.
    if (CNPJCPF.empty())
        numero = "<CPF></CPF>";
    else if (CNPJCPF.size() <= 11)
        numero = "<CPF>" + PreencherEsquerda(CNPJCPF, 11) + "</CPF>";
    else
        numero = "<CNPJ>" + PreencherEsquerda(CNPJCPF, 14) + "</CNPJ>";
    std::string consulta;
    // Exactly one query is sent, in this order of preference: a single NSU, a document key, and
    // otherwise everything after ultNSU. If NSU and Chave are both filled, Chave is ignored.
    if (!NSU.empty())
        consulta =
            "<consNSU><NSU>" + PreencherEsquerda(SomenteNumeros(NSU), 15) + "</NSU></consNSU>";
    else if (!Chave.empty())
        consulta = "<" + tagConsChave + "><" + tagChave + ">" + Chave + "</" + tagChave + "></" +
                   tagConsChave + ">";
    else
        consulta = "<distNSU><ultNSU>" + PreencherEsquerda(SomenteNumeros(ultNSU), 15) +
                   "</ultNSU></distNSU>";
    std::string r;
    // The outer group is optional; the same test opens it here and closes it at the end, so the
    // two must change together.
    if (!tagGrupo.empty()) r += "<" + tagGrupo + ">";
    r += "<distDFeInt " + NameSpace + " versao=\"" + Versao + "\"><tpAmb>" + TpAmbToStr(tpAmb) +
         "</tpAmb>";
    // Needs both the switch and a positive code, so a state left at 0 sends no element.
    if (GerarcUFAutor && cUFAutor > 0) r += "<cUFAutor>" + std::to_string(cUFAutor) + "</cUFAutor>";
    r += numero + consulta + "</distDFeInt>";
    if (!tagGrupo.empty()) r += "</" + tagGrupo + ">";
    return r;
}

std::string TDistDFeInt::ObterNomeArquivo() const {
    // In this format mm is the month and nn the minutes: 10 May 2024 at 10:00:00 gives
    // 20240510100000-con-dist-dfe.xml.
    return platform::FormatDateTime("yyyymmddhhnnss", platform::Now()) + "-con-dist-dfe.xml";
}

// Compresses in a single deflate call, which works only because the output buffer is sized for the
// worst case beforehand. An empty optional means failure; empty input still gives a valid gzip
// stream.
std::optional<std::string> CompactarGZip(const std::string& dados, int nivel) {
    z_stream z{};
    // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead
    // of its own.
    if (deflateInit2(&z, nivel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // deflateBound gives the upper limit for this input and these settings, so Z_FINISH can reach
    // the end without a second buffer.
    std::string saida(deflateBound(&z, static_cast<uLong>(dados.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.data()));
    z.avail_in = static_cast<uInt>(dados.size());
    z.next_out = reinterpret_cast<Bytef*>(saida.data());
    z.avail_out = static_cast<uInt>(saida.size());
    const int r = deflate(&z, Z_FINISH);
    // Cuts the buffer from its worst-case size down to the bytes really written.
    saida.resize(z.total_out);
    deflateEnd(&z);
    // Any result other than the stream's end means the output is incomplete and must not be used.
    if (r != Z_STREAM_END) return std::nullopt;
    return saida;
}

// Unpacks in blocks of 16384 bytes and checks the total after each, so a small input that expands
// enormously is stopped about one block past limite instead of filling memory.
std::string DescompactarGZip(const std::string& dados, std::size_t limite) {
    z_stream z{};
    // Adding 32 to the window size lets zlib detect a gzip or zlib header by itself.
    if (inflateInit2(&z, 15 + 32) != Z_OK)
        throw EFdkDFeException("Falha ao descompactar documento");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.data()));
    z.avail_in = static_cast<uInt>(dados.size());
    std::string saida;
    char buf[16384];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        // Also catches empty input, for which inflate can make no progress. inflateEnd has to
        // precede each throw because z_stream does not release its memory by itself.
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            throw EFdkDFeException("Documento compactado inválido");
        }
        saida.append(buf, sizeof buf - z.avail_out);
        if (saida.size() > limite) {
            inflateEnd(&z);
            throw EFdkDFeException("Documento compactado excede o tamanho permitido");
        }
        // All input is used, the block still has room and the end was not reached: the data is cut
        // short. With a full block, output may still be pending, so the loop must go round again.
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            inflateEnd(&z);
            throw EFdkDFeException("Documento compactado inválido");
        }
    }
    inflateEnd(&z);
    return saida;
}

namespace {

bool EhElemento(const TFdkXmlNode* no) {
    return no && no->NodeType() == TFdkXmlNodeType::ntElement;
}

}  // namespace

// True means that the answer could be read, not that the authority accepted the request; the
// caller still has to look at cStat. One document that cannot be unpacked or parsed makes the
// whole call false, and the items read before it stay in docZip.
bool TRetDistDFeInt::LerXml() {
    try {
        auto doc = LerDocumentoResposta(XML);
        if (!doc) return false;
        const TFdkXmlNode* raiz = doc->Root();
        bool ok = true;
        versao = AtributoNo(raiz, "versao");
        tpAmb = StrToTpAmb(ok, TextoFilho(raiz, "tpAmb"));
        verAplic = TextoFilho(raiz, "verAplic");
        cStat = InteiroFilho(raiz, "cStat");
        xMotivo = TextoFilho(raiz, "xMotivo");
        dhResp = DataHoraFilho(raiz, "dhResp");
        ultNSU = TextoFilho(raiz, "ultNSU");
        maxNSU = TextoFilho(raiz, "maxNSU");
        // Emptied so that reading a second answer with the same object does not add to the first
        // one's documents.
        docZip.clear();
        const TFdkXmlNode* lote = Filho(raiz, "loteDistDFeInt");
        // An answer without a batch is complete, for example when there is nothing to deliver.
        if (!lote) return true;
        for (const TFdkXmlNode* z : lote->Childrens().FindAllAnyNs("docZip")) {
            TdocZipCollectionItem item;
            item.NSU = AtributoNo(z, "NSU");
            item.schema = StrToSchemaDFe(AtributoNo(z, "schema"));
            // The order undoes the packing: trim the text, decode the base64, then unpack.
            // kLimiteDocumento applies to each document, not to the batch.
            item.InfZip = DescompactarGZip(platform::DeBase64(platform::Aparar(z->Content())),
                                           kLimiteDocumento);
            // XML gets a declaration only if the text does not already start with one; InfZip
            // keeps the text as it was unpacked.
            item.XML = item.InfZip.rfind("<?xml", 0) == 0
                           ? item.InfZip
                           : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + item.InfZip;
            auto d = LerDocumentoResposta(item.InfZip);
            if (!d) throw EFdkDFeException("Documento distribuído inválido");
            const TFdkXmlNode* r = d->Root();
            const std::string nome = r->LocalName();
            // With tagDFe "NFe" this is chNFe, and the root names compared below become resNFe and
            // procEventoNFe.
            const std::string chave = "ch" + tagDFe;
            // The root's name, not the schema attribute, decides which fields are read. A root
            // that fits no branch keeps only the NSU, schema and texts.
            if (nome == "res" + tagDFe) {
                item.chDFe = TextoFilho(r, chave);
                item.CNPJCPF = ObterConteudoTagCNPJCPF(r);
                item.xNome = TextoFilho(r, "xNome");
                item.IE = TextoFilho(r, "IE");
                item.dhEmi = DataHoraFilho(r, "dhEmi");
                item.tpNF = InteiroFilho(r, "tpNF");
                item.vNF = ObterConteudoTag(Filho(r, "vNF"), TFdkTipoCampo::tcDe2).AsDouble();
                item.digVal = TextoFilho(r, "digVal");
                item.dhRecbto = DataHoraFilho(r, "dhRecbto");
                item.nProt = TextoFilho(r, "nProt");
                item.cSit = InteiroFilho(r, "cSit" + tagDFe);
            } else if (nome == "resEvento") {
                item.chDFe = TextoFilho(r, chave);
                item.CNPJCPF = ObterConteudoTagCNPJCPF(r);
                item.cOrgao = TextoFilho(r, "cOrgao");
                item.dhEvento = DataHoraFilho(r, "dhEvento");
                item.tpEvento = TextoFilho(r, "tpEvento");
                item.nSeqEvento = InteiroFilho(r, "nSeqEvento");
                item.xEvento = TextoFilho(r, "xEvento");
                item.dhRecbto = DataHoraFilho(r, "dhRecbto");
                item.nProt = TextoFilho(r, "nProt");
            } else if (nome == "procEvento" + tagDFe) {
                const TFdkXmlNode* ev = Filho(r, "evento");
                // The event is named either plainly or with the family's suffix, so the second
                // name is tried when the first is absent; retEvento below works the same way.
                if (!ev) ev = Filho(r, "evento" + tagDFe);
                const TFdkXmlNode* inf = Filho(ev, "infEvento");
                item.Id = AtributoNo(inf, "Id");
                item.CNPJCPF = ObterConteudoTagCNPJCPF(inf);
                item.chDFe = TextoFilho(inf, chave);
                item.dhEvento = DataHoraFilho(inf, "dhEvento");
                item.tpEvento = TextoFilho(inf, "tpEvento");
                item.nSeqEvento = InteiroFilho(inf, "nSeqEvento");
                const TFdkXmlNode* ret = Filho(r, "retEvento");
                if (!ret) ret = Filho(r, "retEvento" + tagDFe);
                const TFdkXmlNode* infRet = Filho(ret, "infEvento");
                // Status, protocol, description and registration time come from the authority's
                // reply, while author, key and sequence number were taken from the event itself.
                item.cStat = InteiroFilho(infRet, "cStat");
                item.nProt = TextoFilho(infRet, "nProt");
                item.xEvento = TextoFilho(infRet, "xEvento");
                item.dhRecbto = DataHoraFilho(infRet, "dhRegEvento");
            } else if (nome.size() > 4 && nome.compare(nome.size() - 4, 4, "Proc") == 0) {
                // A root such as nfeProc holds the document and its protocol side by side. The
                // document is the first element whose name does not begin with "prot", so its
                // exact name need not be known.
                const TFdkXmlNode* docNo = nullptr;
                // Only elements count: an indented document has blank text between them.
                for (std::size_t i = 0; i < r->Childrens().Count() && !docNo; ++i)
                    if (EhElemento(r->Childrens().Items(i)) &&
                        r->Childrens().Items(i)->LocalName().rfind("prot", 0) != 0)
                        docNo = r->Childrens().Items(i);
                // Likewise found by its beginning, so infNFe and the other families' equivalents
                // all match.
                const TFdkXmlNode* inf = nullptr;
                for (std::size_t i = 0; docNo && i < docNo->Childrens().Count() && !inf; ++i)
                    if (EhElemento(docNo->Childrens().Items(i)) &&
                        docNo->Childrens().Items(i)->LocalName().rfind("inf", 0) == 0)
                        inf = docNo->Childrens().Items(i);
                item.Id = AtributoNo(inf, "Id");
                // The key is the digits of the Id: "NFe35..." becomes "35...".
                item.chDFe = SomenteNumeros(item.Id);
                const TFdkXmlNode* ide = Filho(inf, "ide");
                // Documents without dhEmi give their issue date in dEmi.
                item.dhEmi = DataHoraFilho(ide, Filho(ide, "dhEmi") ? "dhEmi" : "dEmi");
                item.tpNF = InteiroFilho(ide, "tpNF");
                const TFdkXmlNode* emit = Filho(inf, "emit");
                item.CNPJCPF = ObterConteudoTagCNPJCPF(emit);
                item.xNome = TextoFilho(emit, "xNome");
                item.IE = TextoFilho(emit, "IE");
                const TFdkXmlNode* tot = Filho(Filho(inf, "total"), "ICMSTot");
                item.vNF = ObterConteudoTag(Filho(tot, "vNF"), TFdkTipoCampo::tcDe2).AsDouble();
                // The search goes on until an element beginning with "prot" yields an infProt; the
                // digest, receipt time, protocol number and status are read from there.
                const TFdkXmlNode* prot = nullptr;
                for (std::size_t i = 0; i < r->Childrens().Count() && !prot; ++i)
                    if (EhElemento(r->Childrens().Items(i)) &&
                        r->Childrens().Items(i)->LocalName().rfind("prot", 0) == 0)
                        prot = Filho(r->Childrens().Items(i), "infProt");
                item.digVal = TextoFilho(prot, "digVal");
                item.dhRecbto = DataHoraFilho(prot, "dhRecbto");
                item.nProt = TextoFilho(prot, "nProt");
                item.cStat = InteiroFilho(prot, "cStat");
            }
            // Must follow the branches above, since the name is made from the key, Id and event
            // fields they fill, and must precede the move into the list.
            NomearArquivo(item);
            docZip.push_back(std::move(item));
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The schema picks the ending and whether the name starts from the key or the Id. Only digits
// reach the first part, so the text of a received document cannot bring path characters into it.
void TRetDistDFeInt::NomearArquivo(TdocZipCollectionItem& item) {
    const std::string chave = SomenteNumeros(item.chDFe);
    std::string nome;
    switch (item.schema) {
        case TSchemaDFe::schresNFe:
            nome = chave + "-resNFe.xml";
            break;
        case TSchemaDFe::schresEvento:
            // Joins event type, key and sequence number, the last padded to two places: type
            // 110111 and number 1 put 110111 in front of the key and the padded 1 after it, so
            // several events of one document get different names.
            nome = SomenteNumeros(item.tpEvento + chave +
                                  PreencherEsquerda(std::to_string(item.nSeqEvento), 2)) +
                   "-resEventoNFe.xml";
            break;
        case TSchemaDFe::schprocNFe:
            nome = chave + "-nfe.xml";
            break;
        case TSchemaDFe::schprocEventoNFe:
            // Events are named by their own Id, not by the key, because one document can have
            // several of them.
            nome = SomenteNumeros(item.Id) + "-procEventoNFe.xml";
            break;
        case TSchemaDFe::schprocCTe:
        case TSchemaDFe::schprocCTeOS:
            nome = chave + "-cte.xml";
            break;
        case TSchemaDFe::schprocEventoCTe:
            nome = SomenteNumeros(item.Id) + "-procEventoCTe.xml";
            break;
        case TSchemaDFe::schprocMDFe:
            nome = chave + "-mdfe.xml";
            break;
        case TSchemaDFe::schprocEventoMDFe:
            nome = SomenteNumeros(item.Id) + "-procEventoMDFe.xml";
            break;
        default:
            // Other schemas get no file name; the item is still added to the list.
            return;
    }
    // Without a component there is no configured folder, so the bare file name is all that can be
    // given.
    if (!FOwner) {
        item.NomeArq = nome;
        return;
    }
    // The folder is chosen from the issuer's name, number and registration and the issue date. The
    // event branches of LerXml fill only the number among these, so for events the other three
    // keep their initial values.
    item.NomeArq = FOwner->Configuracoes().Arquivos().GetPathDownload(item.xNome, item.CNPJCPF,
                                                                      item.IE, item.dhEmi) +
                   "/" + nome;
}

}  // namespace dfe
