// The reading side of the DOCUMENTO repository: queue selections, lookups by
// query id, the record of a stored row and the period export.
#include <algorithm>
#include <stdexcept>

#include "platform/db/banco_dados.h"
#include "platform/util/formatos.h"
#include "platform/util/relogio.h"
#include "platform/util/utf8.h"
#include "platform/xml/documento.h"
#include "service/core/lista_terminais.h"
#include "service/core/svc_dfe_util.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/repositories/repositorio_docs_fiscais_interno.h"
#include "service/text/requisicao_texto.h"
#include "service/text/texto_ascii.h"
#include "service/text/xml_texto.h"

namespace service {

using platform::db::Linha;
using platform::db::Parametros;

namespace {

constexpr const char* kCamposSelecao =
    "SELECT TIPO_DOCUMENTO, ACAO, ID_DOCUMENTO FROM DOCUMENTO WHERE ";
constexpr const char* kStatusComDocumento =
    "('AUTORIZADO', 'AUTORIZADO-OFF', 'CANCELADO', 'CORRIGIDO', 'DENEGADODEST', 'DENEGADOEMIT', "
    "'ENCERRADO', 'INUTILIZADO')";

// A row whose action word is not one the service reads must not stop a queue.
tAcao acaoDaLinha(const std::string& palavra) {
    try {
        return AcaoDocFiscalporStr(palavra);
    } catch (const std::exception&) {
        return tAcao::taDesconhecida;
    }
}

XmlDocumento carregar(const std::string& texto) {
    return std::make_shared<platform::xml::Documento>(platform::xml::Documento::Ler(texto));
}

// A CF-e's stored text: its bytes alone, without a tree (a large CF-e's tree
// takes many times its text), when they are UTF-8 and well-formed (the
// processed document holds the device's text after its declaration); else
// its tree, cleaned when only that form reads.
XmlDocumento CarregarProprio(const std::string& guardado, bool trataAmpersand,
                             std::string& proprio) {
    if (platform::UTF8Valido(guardado) && platform::xml::Documento::BemFormado(guardado)) {
        const std::string t = Aparar(guardado);
        proprio = t.rfind("<?", 0) == 0 ? t : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + t;
        return nullptr;
    }
    return interno::CarregarArmazenado(guardado, trataAmpersand);
}

XmlDocumento documentoDe(platform::xml::No no) {
    auto doc = std::make_shared<platform::xml::Documento>();
    doc->DefinirRaiz(doc->Importar(no));
    return doc;
}

[[noreturn]] void naoLocalizado(const std::string& id) {
    throw ErroDocumentoNaoLocalizado("ID \"" + id + "\" nao localizado no servidor.");
}

// The newest row of an emitter with this query id, narrowed by `filtros`
// (with their parameters in `p`) and, in the cloud, by the software house.
int idPorIDCliente(TRepositorioDocsFiscaisBD& repo, const std::string& CNPJ_SH,
                   const std::string& CNPJ, const std::string& IDDocCliente,
                   const std::string& filtros, Parametros p) {
    std::string sql =
        "SELECT MAX(ID_DOCUMENTO) AS ID_DOCUMENTO FROM DOCUMENTO WHERE CNPJ_EMITENTE = :CNPJ AND "
        "ID_DOC_CLIENTE = :ID_DOC_CLIENTE" +
        filtros;
    p.Texto("CNPJ", CNPJ).Texto("ID_DOC_CLIENTE", IDDocCliente);
    if (ModoCloud()) {
        sql += " AND CNPJ_SH = :CNPJ_SH";
        p.Texto("CNPJ_SH", CNPJ_SH);
    }
    const auto linhas = repo.rodaQueryComHistorico(sql, p);
    const long long id = linhas.empty() || linhas.front().Nulo("ID_DOCUMENTO")
                             ? 0
                             : linhas.front().Inteiro("ID_DOCUMENTO");
    if (id == 0) naoLocalizado(IDDocCliente);
    return static_cast<int>(id);
}

}  // namespace

// ---- queue selections --------------------------------------------------------

TProximosDocProcessar TRepositorioDocsFiscaisBD::selecionar(const std::string& condicao,
                                                            TTipoProcessamento tipo, bool log) {
    const std::string sql = std::string(kCamposSelecao) + condicao + " ORDER BY ID_DOCUMENTO";
    if (log) RegistraLogSQL(sql);
    TProximosDocProcessar r;
    // Each loop runs its selections on a session of its own, pass after pass.
    for (const Linha& l : Conexao().ConsultarPreparada(sql)) {
        TProxDocProcessar p;
        p.TipoDoc = tipoDocFiscalPorStr(l.Texto("TIPO_DOCUMENTO"));
        p.ID = static_cast<int>(l.Inteiro("ID_DOCUMENTO"));
        p.Acao = acaoDaLinha(l.Texto("ACAO"));
        p.TipoProcessamento = tipo;
        r.push_back(std::move(p));
    }
    return r;
}

namespace {

// The rows each loop takes (WHERE of its selection).
std::string condicaoSelecao(TTipoProcessamento tipo) {
    switch (tipo) {
        case TTipoProcessamento::tpComum: {
            std::string c = "STATUS_PROCESSAMENTO = 'A'";
            if (ModoCloud()) c += " AND TIPO_DOCUMENTO NOT IN ('SAT', 'MFE')";
            return c;
        }
        case TTipoProcessamento::tpEnvioContingencia:
            return "STATUS_PROCESSAMENTO = 'F' AND STATUS_SEFAZ = 'AUTORIZADO-OFF'";
        case TTipoProcessamento::tpInterrompidos: {
            // Every action that may have gone out when the worker stopped;
            // the 420 s are the service clock's, the rows carry the database's.
            std::string acoes;
            for (tAcao a : {tAcao::taEnvio, tAcao::taCancelamento, tAcao::taInutilizacao,
                            tAcao::taCartaCorrecao, tAcao::taEncerramento})
                acoes += (acoes.empty() ? "'" : ", '") + AcaoDocFiscalparaString(a) + "'";
            return "STATUS_PROCESSAMENTO = 'I' AND DATA_INI_PROCESSAMENTO < DATEADD(-" +
                   std::to_string(
                       platform::RelogioAtual().Real(std::chrono::seconds(420)).count()) +
                   " MILLISECOND TO CURRENT_TIMESTAMP) AND ACAO IN (" + acoes + ")";
        }
        case TTipoProcessamento::tpResolveSefaz:
            // The minute is the service clock's; the rows carry the database's.
            return "STATUS_PROCESSAMENTO = 'F' AND STATUS_SEFAZ = 'ATRASO-SEFAZ' AND "
                   "DATA_FIM_PROCESSAMENTO <= DATEADD(-" +
                   std::to_string(platform::RelogioAtual().Real(std::chrono::seconds(60)).count()) +
                   " MILLISECOND TO CURRENT_TIMESTAMP)";
        case TTipoProcessamento::tpEnviaClient:
            return "TIPO_DOCUMENTO IN ('SAT', 'MFE') AND (STATUS_PROCESSAMENTO = 'A' OR "
                   "(STATUS_PROCESSAMENTO IN ('I', 'C') AND DATA_INI_PROCESSAMENTO < DATEADD(-60 "
                   "SECOND TO CURRENT_TIMESTAMP)))";
        case TTipoProcessamento::tpEnviaServer:
            return "(STATUS_PROCESSAMENTO = 'F' OR (STATUS_PROCESSAMENTO = 'C' AND "
                   "DATA_INI_PROCESSAMENTO < DATEADD(-60 SECOND TO CURRENT_TIMESTAMP)))";
    }
    throw std::logic_error("Tipo de processamento desconhecido");
}

}  // namespace

TProximosDocProcessar TRepositorioDocsFiscaisBD::getProximoDocProcessarComum() {
    return selecionar(condicaoSelecao(TTipoProcessamento::tpComum), TTipoProcessamento::tpComum,
                      true);
}

TProximosDocProcessar TRepositorioDocsFiscaisBD::getProximoDocProcessarContingencia() {
    return selecionar(condicaoSelecao(TTipoProcessamento::tpEnvioContingencia),
                      TTipoProcessamento::tpEnvioContingencia, true);
}

TProximosDocProcessar TRepositorioDocsFiscaisBD::getProximoDocProcessarInterrompido() {
    return selecionar(condicaoSelecao(TTipoProcessamento::tpInterrompidos),
                      TTipoProcessamento::tpInterrompidos, true);
}

TProximosDocProcessar TRepositorioDocsFiscaisBD::getProximoDocResolverSefaz() {
    return selecionar(condicaoSelecao(TTipoProcessamento::tpResolveSefaz),
                      TTipoProcessamento::tpResolveSefaz, true);
}

TProximosDocProcessar TRepositorioDocsFiscaisBD::getProximoDocEnviaClient() {
    return selecionar(condicaoSelecao(TTipoProcessamento::tpEnviaClient),
                      TTipoProcessamento::tpEnviaClient, false);
}

TProximosDocProcessar TRepositorioDocsFiscaisBD::getProximoDocEnviaServer() {
    return selecionar(condicaoSelecao(TTipoProcessamento::tpEnviaServer),
                      TTipoProcessamento::tpEnviaServer, true);
}

bool TRepositorioDocsFiscaisBD::marcarSeAindaNaFila(TTipoProcessamento tipo, int ID) {
    // Selections take no lock: between the selection and this mark a worker
    // may have finished the row, which must then keep its outcome.
    const bool encaminha =
        tipo == TTipoProcessamento::tpEnviaClient || tipo == TTipoProcessamento::tpEnviaServer;
    const std::string sql = std::string("UPDATE DOCUMENTO SET STATUS_PROCESSAMENTO = '") +
                            (encaminha ? "C" : "I") +
                            "', DATA_INI_PROCESSAMENTO = CURRENT_TIMESTAMP WHERE ID_DOCUMENTO = "
                            ":ID_DOCUMENTO AND " +
                            condicaoSelecao(tipo);
    return ExecuteSQLCritical(sql, Parametros().Inteiro("ID_DOCUMENTO", ID), csExecutaSQL) > 0;
}

// ---- lookups by query id -----------------------------------------------------

int TRepositorioDocsFiscaisBD::GetIDPorIDCliente(const std::string& CNPJ_SH,
                                                 const std::string& CNPJ,
                                                 const std::string& IDDocCliente) {
    try {
        if (IDDocCliente.empty()) throw std::runtime_error("ID Não Informado.");
        return idPorIDCliente(*this, CNPJ_SH, CNPJ, IDDocCliente, "", Parametros());
    } catch (const std::exception& e) {
        // Raised again as it is: a missing row and a failing database are
        // different answers.
        sendLogException(e);
        throw;
    }
}

int TRepositorioDocsFiscaisBD::SessaoSAT(int ID) {
    const auto linhas =
        rodaQueryComHistorico("SELECT SESSAO_SAT FROM DOCUMENTO WHERE ID_DOCUMENTO = :ID_DOCUMENTO",
                              Parametros().Inteiro("ID_DOCUMENTO", ID), true);
    if (linhas.empty() || linhas.front().Nulo("SESSAO_SAT")) return 0;
    return static_cast<int>(linhas.front().Inteiro("SESSAO_SAT"));
}

std::vector<int> TRepositorioDocsFiscaisBD::SessoesSATRecentes(const std::string& CNPJ,
                                                               int quantas) {
    // One row with the list, as a short text (a list is otherwise a blob read
    // by segments): a sale would fetch a hundred rows one by one.
    quantas = std::clamp(quantas, 0, 4000);
    const auto linhas = rodaQueryComHistorico(
        "SELECT CAST(LIST(SESSAO_SAT) AS VARCHAR(" + std::to_string(quantas * 7 + 1) +
            ")) AS SESSOES FROM (SELECT FIRST " + std::to_string(quantas) +
            " SESSAO_SAT FROM DOCUMENTO WHERE CNPJ_EMITENTE = :CNPJ_EMITENTE AND SESSAO_SAT IS "
            "NOT NULL ORDER BY ID_DOCUMENTO DESC)",
        Parametros().Texto("CNPJ_EMITENTE", CNPJ), true);
    std::vector<int> r;
    if (linhas.empty() || linhas.front().Nulo("SESSOES")) return r;
    const std::string lista = linhas.front().Texto("SESSOES");
    for (std::size_t i = 0; i < lista.size();) {
        const std::size_t f = std::min(lista.find(',', i), lista.size());
        if (f > i) r.push_back(std::stoi(lista.substr(i, f - i)));
        i = f + 1;
    }
    return r;
}

int TRepositorioDocsFiscaisBD::getDocAutorizado(const std::string& CNPJ_SH, const std::string& CNPJ,
                                                const std::string& IDDocCliente,
                                                bool bSomenteStatuscomImpressao,
                                                TSituacaoSefaz SituacaoSefazFiltro) {
    std::string filtros;
    Parametros p;
    if (SituacaoSefazFiltro != TSituacaoSefaz::tssDesconhecido) {
        filtros += " AND STATUS_SEFAZ = :STATUS_SEFAZ";
        p.Texto("STATUS_SEFAZ", SituacaoSefazParaString(SituacaoSefazFiltro));
    } else {
        filtros += std::string(" AND STATUS_SEFAZ IN ") + kStatusComDocumento;
    }
    if (bSomenteStatuscomImpressao) filtros += " AND STATUS_SEFAZ <> 'INUTILIZADO'";
    return idPorIDCliente(*this, CNPJ_SH, CNPJ, IDDocCliente, filtros, std::move(p));
}

// ---- the record of a stored row ------------------------------------------------

std::unique_ptr<TDocumentoFiscalXML> TRepositorioDocsFiscaisBD::GetDocFiscalBD(int IDBanco) {
    return docFiscalBD(IDBanco, false);
}

std::unique_ptr<TDocumentoFiscalXML> TRepositorioDocsFiscaisBD::GetSituacaoDocFiscalBD(
    int IDBanco) {
    return docFiscalBD(IDBanco, true);
}

std::unique_ptr<TDocumentoFiscalXML> TRepositorioDocsFiscaisBD::docFiscalBD(int IDBanco,
                                                                            bool somenteSituacao) {
    std::unique_ptr<TDocumentoFiscalXML> doc = std::make_unique<TDocumentoFiscalXML>();
    try {
        if (IDBanco == 0)
            throw std::runtime_error("ID Não Informado ao Buscar XML do Banco de Dados");
        const auto linhas =
            rodaQueryComHistorico("SELECT * FROM DOCUMENTO WHERE ID_DOCUMENTO = :ID_DOCUMENTO",
                                  Parametros().Inteiro("ID_DOCUMENTO", IDBanco), true);
        if (linhas.empty() || linhas.front().Nulo("ID_DOCUMENTO"))
            throw std::runtime_error("Registro nao localizado para o ID:" +
                                     std::to_string(IDBanco));
        // The families recognise their records by class.
        doc = classeDocFiscalPorTipo(tipoDocFiscalPorStr(linhas.front().Texto("TIPO_DOCUMENTO")))();
        doc->Numero_Copias = 0;
        preencherDeLinha(*doc, linhas.front(), somenteSituacao);
    } catch (const std::exception& e) {
        sendLogException(e);
        if (somenteSituacao && dynamic_cast<const platform::db::ErroBancoDados*>(&e)) throw;
        doc->DadosDoc.front()->id_Controle = 0;
        doc->DadosDoc.front()->erro = e.what();
    }
    return doc;
}

namespace {

// A sending whose stored request the situation can be told from as stored:
// well-formed, of one document, embedded as markup (an escaped one is read
// by the full load, which reports it when it cannot be read). Its record
// then differs from the full one only in what a situation does not answer.
bool situacaoDoTexto(const std::string& dados) {
    const std::size_t item = dados.find("<doc_item");
    if (item != std::string::npos && dados.find("<doc_item", item + 1) != std::string::npos)
        return false;
    for (std::size_t p = dados.find("<dadosdoc"); p != std::string::npos;
         p = dados.find("<dadosdoc", p + 1)) {
        const std::size_t fim = dados.find('>', p);
        if (fim == std::string::npos) return false;
        const std::size_t c = dados.find_first_not_of(" \t\r\n", fim + 1);
        if (c == std::string::npos || dados[c] != '<' || dados.compare(c, 2, "<!") == 0)
            return false;
    }
    return TestaEstruturaXML(dados);
}

}  // namespace

void TRepositorioDocsFiscaisBD::preencherDeLinha(TDocumentoFiscalXML& doc, const Linha& l,
                                                 bool somenteSituacao) {
    TDadosDocFiscail& item = *doc.DadosDoc.front();
    item.id_Controle = static_cast<int>(l.Inteiro("ID_DOCUMENTO"));
    if (ModoCloud()) doc.cnpj_SH = l.Texto("CNPJ_SH");
    doc.cnpj = l.Texto("CNPJ_EMITENTE");
    doc.tipo = tipoDocFiscalPorStr(l.Texto("TIPO_DOCUMENTO"));
    // An empty word is a value the request did not give.
    if (const std::string e = l.Texto("TIPO_EMISSAO"); !e.empty())
        doc.TipoEmissao = TipoEmissaoporStr(e);
    if (const std::string v = l.Texto("VERSAO_DOCUMENTO"); !v.empty())
        doc.versao = VersaoDocFiscalPorStr(v);
    doc.ambiente = AmbientePorStr(l.Texto("AMBIENTE"));
    doc.Acao = AcaoDocFiscalporStr(l.Texto("ACAO"));
    doc.autorizador = l.Texto("AUTORIZADOR");
    item.id_Consulta = l.Texto("ID_DOC_CLIENTE");
    doc.Status_Processamento = l.Texto("STATUS_PROCESSAMENTO");
    doc.protocolo_autorizacao = l.Texto("PROTOCOLO");
    doc.chave_acesso = l.Texto("CHAVE_ACESSO");
    doc.SituacaoSEFAZ = SituacaoSefazPorStr(l.Texto("STATUS_SEFAZ"));
    doc.Impressora = l.Texto("IMPRESSORA");
    doc.id_server =
        ModoConector() && !l.Nulo("ID_SERVER") ? static_cast<int>(l.Inteiro("ID_SERVER")) : 0;
    if (!l.Nulo("DATA_INCLUSAO")) doc.dhInclusao = l.DataHora("DATA_INCLUSAO");
    if (!l.Nulo("DATA_INI_PROCESSAMENTO"))
        doc.dhIniProcessamento = l.DataHora("DATA_INI_PROCESSAMENTO");
    if (!l.Nulo("DATA_FIM_PROCESSAMENTO"))
        doc.dhFimProcessamento = l.DataHora("DATA_FIM_PROCESSAMENTO");

    // Read where the row holds it: a large request is not copied again.
    const std::string& dados = l.TextoGuardado("DADOS_DOCUMENTO");
    if (somenteSituacao && (doc.Acao != tAcao::taEnvio || !situacaoDoTexto(dados)))
        somenteSituacao = false;

    // The row's own document of the request: the doc_item of its query id,
    // found in the request's written text; no tree of the whole request is
    // made (a large one's takes many times its size).
    const auto escrito =
        somenteSituacao ? std::make_shared<const std::string>()
                        : std::make_shared<const std::string>(interno::LimparEscrito(dados, true));
    platform::xml::ElementoEscrito itemProprio;
    if (doc.Acao == tAcao::taEnvio && !somenteSituacao) {
        if (auto raiz = platform::xml::ElementoEscrito::Raiz(*escrito))
            if (auto documentos = raiz.Filho("documentos"))
                for (const auto& di : documentos.Elementos("doc_item"))
                    if (di.TextoFilho("id_consulta") == item.id_Consulta) {
                        itemProprio = di;
                        break;
                    }
    }
    const bool temItem = static_cast<bool>(itemProprio);
    // The item's own document as its Xml() writes it: the declaration, then
    // the item as the request's text writes it. It and its embedded document
    // share the request's written text.
    bool itemSozinho = false;
    std::string itemDaArvore;  // an item that does not stand alone, as its tree writes it
    if (temItem) {
        try {
            platform::xml::Documento::Verificar(itemProprio.Xml());
            itemSozinho = true;
        } catch (const platform::xml::XmlErro&) {
            // Its namespace is declared by the frame: copied from the tree.
            const auto completo = platform::xml::Documento::Ler(*escrito);
            for (auto di : completo.Raiz().Filho("documentos").Elementos("doc_item"))
                if (di.TextoFilho("id_consulta") == item.id_Consulta) {
                    doc.xmlReq = documentoDe(di);
                    itemDaArvore = di.Xml();
                    break;
                }
        }
        // The entry's document as the decoder gives it.
        if (auto dadosdoc = itemProprio.Filho("dadosdoc")) {
            if (auto embutido = dadosdoc.PrimeiroElemento()) {
                if (itemSozinho)
                    item.dados_doc = XmlAdiado::Parte(escrito, embutido.Xml());
                else
                    item.dados_doc = XmlAdiado(std::string(embutido.Xml()));
            } else if (const std::string t = Aparar(dadosdoc.Texto()); !t.empty()) {
                item.dados_doc = CarregarXml(t);
            }
        }
    }
    // Options of the request frame are read from the whole request; the
    // document's own values (issue date, footer) from its item.
    const std::string_view textoItem = !temItem      ? std::string_view(dados)
                                       : itemSozinho ? itemProprio.Xml()
                                                     : std::string_view(itemDaArvore);
    if (itemSozinho) doc.xmlReq = XmlAdiado::EscritoParte(escrito, itemProprio.Xml());
    if (!somenteSituacao) {
        doc.xmlDadosDocumento = XmlAdiado::Escrito(escrito);
        if (!temItem) doc.xmlReq = XmlAdiado::Escrito(interno::LimparEscrito(dados, false));
    }

    doc.RemoveAcentos = IguaisIgnorandoCaixa(LerTagXML(dados, "remove_acentos", true), "SIM");
    if (const std::string dh = LerTagXML(LerTagXML(textoItem, "ide", true), "dhEmi", true);
        !dh.empty())
        doc.DataEmissaoDoc = DataParaString(dh);
    doc.UrlNotificacao = LerValorRequisicao(dados, "url_notificacao");
    {
        int copias = 0;
        if (!platform::TryStrToInt(LerTagXML(dados, "numero_copias", true), copias) || copias < 1)
            copias = 1;
        doc.Numero_Copias = copias;
    }
    auto margem = [&](const char* tag, double& destino) {
        double v = 0;
        if (platform::TryStrToFloat(LerTagXML(dados, tag, true), v)) destino = v;
    };
    margem("margem_esquerda", doc.ConfigDanfe.MargemEsquerda);
    margem("margem_direita", doc.ConfigDanfe.MargemDireita);
    margem("margem_superior", doc.ConfigDanfe.MargemSuperior);
    margem("margem_inferior", doc.ConfigDanfe.MargemInferior);
    doc.ConfigDanfe.CasasDecimaisQtde =
        platform::StrToIntDef(LerTagXML(dados, "casas_decimais_quantidade", true), 0);
    if (doc.ConfigDanfe.CasasDecimaisQtde == 0) doc.ConfigDanfe.CasasDecimaisQtde = 2;
    doc.ConfigDanfe.CasasDecimaisValor =
        platform::StrToIntDef(LerTagXML(dados, "casas_decimais_valor", true), 0);
    if (doc.ConfigDanfe.CasasDecimaisValor == 0) doc.ConfigDanfe.CasasDecimaisValor = 2;
    doc.vDadosTerminal.id_terminal = LerValorRequisicao(dados, "id_terminal");
    doc.GerarZip = LerTagXML(dados, "gerar_zip", true) != "NAO";
    if (const std::string t = LerTagXML(dados, "tipo_impressao", true); !t.empty())
        doc.TipoImpressao = TipoImpressaoPorStr(t);
    doc.ModoEtiqueta = IguaisIgnorandoCaixa(LerTagXML(dados, "modo_etiqueta", true), "SIM");
    item.dados_rodape = LerValorRequisicao(textoItem, "info_rodape");
    doc.tamanhoImpressao = TamanhoImpressaoporStr(LerTagXML(dados, "tamanho_impressao", true));
    item.DestinatariosEmail = DestinatariosDeTexto(l.Texto("EMAIL_DESTINATARIOS"));

    const std::string retorno = l.Texto("RETORNO_PROCESSAMENTO");
    if (!retorno.empty()) {
        // A CF-e's processed document is kept as its text, without a tree
        // (a large CF-e's tree takes many times its text): its readers write
        // it out whole, as stored.
        if (doc.tipo == TTipoDocumentoFiscal::tdfSat && platform::UTF8Valido(retorno) &&
            platform::xml::Documento::BemFormado(retorno))
            doc.textoRetornoProcessamento = retorno;
        else
            doc.xmlRetornoProcessamento = carregar(retorno);
        if (Aparar(doc.chave_acesso).empty()) doc.chave_acesso = LerTagXML(retorno, "chNFe", true);
    }

    // The request's values of an event or a voiding; a sending needs none.
    const std::string req =
        doc.Acao == tAcao::taEnvio ? std::string() : interno::TextoXml(doc.xmlReq);
    auto seNaoVazio = [&](const char* tag, std::string& destino) {
        if (std::string v = LerValorRequisicao(req, tag); !v.empty()) destino = std::move(v);
    };
    auto doRetorno = [&](const char* tag, bool ampersand) -> XmlDocumento {
        if (retorno.empty()) return nullptr;
        const std::string x = LerTagXML(retorno, tag, true);
        if (Aparar(x).empty()) return nullptr;
        return interno::CarregarArmazenado(x, ampersand);
    };
    switch (doc.Acao) {
        case tAcao::taEnvio: {
            if (retorno.empty()) break;
            std::string x = LerTagXML(retorno, "xmlautorizado", true);
            if (Aparar(x).empty()) x = LerTagXML(retorno, "xmldenegado", true);
            if (Aparar(x).empty()) break;
            doc.xmlAutorizado = doc.tipo == TTipoDocumentoFiscal::tdfSat
                                    ? CarregarProprio(x, true, doc.textoAutorizado)
                                    : interno::CarregarArmazenado(x, true);
            break;
        }
        case tAcao::taCancelamento:
            seNaoVazio("chaveacesso", doc.chave_acesso);
            seNaoVazio("protocolo", doc.protocolo_autorizacao);
            seNaoVazio("motivo", doc.motivo_cancelamento);
            seNaoVazio("seqevento", doc.SeqEvento);
            if (doc.tipo == TTipoDocumentoFiscal::tdfSat) {
                if (const std::string x = LerTagXML(retorno, "xmlcancelado", true);
                    !Aparar(x).empty())
                    doc.xmlCancelado = CarregarProprio(x, false, doc.textoCancelado);
            } else {
                doc.xmlCancelado = doRetorno("xmlcancelado", false);
            }
            break;
        case tAcao::taInutilizacao:
            seNaoVazio("anoinutilizacao", doc.anoInutilizacao);
            seNaoVazio("serie", doc.Serie);
            seNaoVazio("ndocini", doc.nDocIni);
            seNaoVazio("ndocfim", doc.nDocFim);
            seNaoVazio("justificativa", doc.Justificativa_Inutilizacao);
            doc.xmlInutilizado = doRetorno("xmlinutilizado", false);
            if (doc.xmlInutilizado) {
                std::string digitos;
                if (auto inf = doc.xmlInutilizado->Raiz().Descendente("infInut"))
                    for (char c : inf.Atributo("Id"))
                        if (c >= '0' && c <= '9') digitos += c;
                doc.chave_acesso = digitos;
            }
            break;
        case tAcao::taCartaCorrecao:
            seNaoVazio("chaveacesso", doc.chave_acesso);
            seNaoVazio("correcao", doc.Correcao);
            seNaoVazio("seqevento", doc.SeqEvento);
            doc.xmlCartaCorrecao = doRetorno("xmlcartacorrecao", false);
            break;
        case tAcao::taEncerramento: {
            seNaoVazio("chaveacesso", doc.chave_acesso);
            seNaoVazio("protocolo", doc.protocolo_autorizacao);
            seNaoVazio("seqevento", doc.SeqEvento);
            int n = 0;
            if (const std::string uf = LerValorRequisicao(req, "cufencerramento"); !uf.empty()) {
                if (!platform::TryStrToInt(uf, n))
                    throw std::runtime_error("UF de Encerramento Inválido");
                doc.cUFEncerramento = n;
            }
            if (const std::string mun = LerValorRequisicao(req, "cmunencerramento"); !mun.empty()) {
                if (!platform::TryStrToInt(mun, n))
                    throw std::runtime_error("Município de Encerramento Inválido");
                doc.cMunEncerramento = n;
            }
            // The closing event of a stored outcome, for its stored file.
            doc.xmlEncerrado = doRetorno("xmlencerrado", false);
            break;
        }
        default:
            break;
    }

    if (doc.Acao == tAcao::taCancelamento || doc.Acao == tAcao::taCartaCorrecao ||
        doc.Acao == tAcao::taEncerramento)
        buscarAutorizadoDoEvento(doc);

    if (ModoConector()) doc.vDadosTerminal = TerminalLogado();
}

// The authorised row of the document an event refers to (main database only).
void TRepositorioDocsFiscaisBD::buscarAutorizadoDoEvento(TDocumentoFiscalXML& doc) {
    // A key or protocol longer than its column names no row (intake refuses
    // them in words; an older row may hold one); the database would refuse
    // the parameter itself.
    if (doc.chave_acesso.size() > 44 || doc.protocolo_autorizacao.size() > 50) return;
    std::string sql =
        "SELECT FIRST 1 PROTOCOLO, RETORNO_PROCESSAMENTO, EMAIL_DESTINATARIOS FROM DOCUMENTO "
        "WHERE CHAVE_ACESSO = :CHAVE_ACESSO";
    Parametros p;
    p.Texto("CHAVE_ACESSO", doc.chave_acesso);
    if (!doc.protocolo_autorizacao.empty()) {
        sql += " AND PROTOCOLO = :PROTOCOLO";
        p.Texto("PROTOCOLO", doc.protocolo_autorizacao);
    }
    sql +=
        " AND TIPO_DOCUMENTO = :TIPO_DOCUMENTO AND CNPJ_EMITENTE = :CNPJ_EMITENTE AND AMBIENTE = "
        ":AMBIENTE AND ACAO = 'ENVIAR' AND STATUS_SEFAZ = 'AUTORIZADO'";
    p.Texto("TIPO_DOCUMENTO", TipoDocFiscalparaString(doc.tipo))
        .Texto("CNPJ_EMITENTE", doc.cnpj)
        .Texto("AMBIENTE", AmbienteparaString(doc.ambiente));
    if (ModoCloud()) {
        // A software house sees only its own documents.
        sql += " AND CNPJ_SH = :CNPJ_SH";
        p.Texto("CNPJ_SH", doc.cnpj_SH);
    }
    sql += " ORDER BY ID_DOCUMENTO DESC";
    RegistraLogSQL(sql);
    const auto linha = Conexao().ConsultarPrimeira(sql, p);
    if (!linha) return;
    const std::string x = LerTagXML(linha->Texto("RETORNO_PROCESSAMENTO"), "xmlautorizado", true);
    if (!Aparar(x).empty())
        doc.xmlAutorizado = doc.tipo == TTipoDocumentoFiscal::tdfSat
                                ? CarregarProprio(x, false, doc.textoAutorizado)
                                : interno::CarregarArmazenado(x, false);
    doc.protocolo_autorizacao = linha->Texto("PROTOCOLO");
    TDadosDocFiscail& item = *doc.DadosDoc.front();
    if (item.DestinatariosEmail.empty())
        item.DestinatariosEmail = DestinatariosDeTexto(linha->Texto("EMAIL_DESTINATARIOS"));
}

// ---- period export -----------------------------------------------------------

std::vector<long long> TRepositorioDocsFiscaisBD::getIdDocsAutorizadosCNPJePeriodo(
    const std::string& CNPJ, platform::TDateTime DataIni, platform::TDateTime DataFim) {
    std::string sql =
        "SELECT ID_DOCUMENTO FROM DOCUMENTO WHERE DATA_INCLUSAO BETWEEN :DATA_INI AND :DATA_FIM "
        "AND STATUS_SEFAZ IN ";
    sql += kStatusComDocumento;
    Parametros p;
    p.DataHora("DATA_INI", platform::DateOf(DataIni))
        .DataHora("DATA_FIM", platform::DateOf(DataFim) + 1);
    if (CNPJ != "00000000000000") {
        sql += " AND CNPJ_EMITENTE = :CNPJ";
        p.Texto("CNPJ", CNPJ);
    }
    std::vector<long long> ids;
    for (const Linha& l : rodaQueryComHistorico(sql, p))
        if (!l.Nulo("ID_DOCUMENTO")) ids.push_back(l.Inteiro("ID_DOCUMENTO"));
    return ids;
}

}  // namespace service
