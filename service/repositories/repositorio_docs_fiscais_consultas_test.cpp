// Lookups, the record of a stored row, the history database and the export.
#include <gtest/gtest.h>

#include "service/decoding/decodificador_requisicao.h"
#include "service/repositories/repositorio_docs_fiscais.h"
#include "service/repositories/repositorio_teste.h"
#include "service/text/xml_texto.h"

namespace service {
namespace {

using platform::db::Parametros;

// Writes DOCUMENTO rows with plain SQL and reads them back through the repository, so a row can
// hold a state that registration would not produce by itself. A test first picks a mode where it
// matters, then inserts rows with Inserir, then asks a repository from Repo() for an id, a rebuilt
// record or a list of ids. The lookups by client id report failure by throwing, while
// GetDocFiscalBD returns a record whose first entry carries the message in erro. Row ids are
// chosen by hand, because several expectations depend on which row is the newest.
constexpr const char* kEmitente = "11222333000181";
// Inserir stores this in each row whatever the mode, so a lookup in server mode has a value to
// match or to miss.
constexpr const char* kSH = "99888777000166";

class ConsultasDocs : public teste::BancoRepositorio {
  protected:
    // The caller picks the id, no generator is involved, and a repeated id within a database is
    // the caller's to avoid. definicao chooses which database receives the row. A null sefaz means
    // that the authority has not answered yet, which is different from an empty text.
    void Inserir(int id, const std::string& idCliente, const char* sefaz,
                 const std::string& acao = "ENVIAR", const std::string& dados = "",
                 const std::string& retorno = "", const std::string& definicao = "Firebird_Pooled",
                 const char* cnpj = kEmitente, const std::string& chave = "",
                 const std::string& protocolo = "", const std::string& emails = "") {
        Parametros p;
        p.Inteiro("ID", id)
            .Texto("CLI", idCliente)
            .Texto("ACAO", acao)
            .Texto("CNPJ", cnpj)
            .Texto("SH", kSH)
            .BlobTexto("DADOS", dados)
            .BlobTexto("RET", retorno)
            .Texto("CHAVE", chave)
            .Texto("PROT", protocolo)
            .Texto("EMAILS", emails)
            .DataHora("INC", platform::Now());
        // The statement names :SEFAZ in both cases, so a missing situation still has to be bound,
        // as a typed null.
        if (sefaz)
            p.Texto("SEFAZ", sefaz);
        else
            p.Nulo("SEFAZ");
        // Status 'F', type 'NFE', environment and version are fixed here, whatever the stored
        // request says. One test relies on that difference: a request naming NFCE in a row of type
        // NFE.
        Direta(definicao).Executar(
            "INSERT INTO DOCUMENTO (ID_DOCUMENTO, ID_DOC_CLIENTE, ACAO, STATUS_PROCESSAMENTO, "
            "TIPO_DOCUMENTO, AMBIENTE, VERSAO_DOCUMENTO, TIPO_EMISSAO, CNPJ_EMITENTE, CNPJ_SH, "
            "STATUS_SEFAZ, DADOS_DOCUMENTO, RETORNO_PROCESSAMENTO, CHAVE_ACESSO, PROTOCOLO, "
            "EMAIL_DESTINATARIOS, DATA_INCLUSAO) VALUES (:ID, :CLI, :ACAO, 'F', 'NFE', "
            "'HOMOLOGACAO', '400', 'NORMAL', :CNPJ, :SH, :SEFAZ, :DADOS, :RET, :CHAVE, :PROT, "
            ":EMAILS, :INC)",
            p);
    }
};

TEST_F(ConsultasDocs, IdDoClienteMaisNovoEDocumentoArmazenado) {
    // Three rows share the id C1 with different situations, so that each kind of lookup below has
    // a different right answer: 3, 2 or 1.
    Inserir(1, "C1", "AUTORIZADO");
    Inserir(2, "C1", "INUTILIZADO");
    Inserir(3, "C1", "REJEITADO");
    Inserir(4, "C2", "CANCELADO");
    auto repo = Repo();
    // The plain lookup ignores the situation: the highest id wins, even though row 3 was rejected.
    EXPECT_EQ(repo->GetIDPorIDCliente("", kEmitente, "C1"), 3);
    // Without a wanted situation the rejected row 3 is passed over and the next newest, the
    // INUTILIZADO row 2, is the answer.
    EXPECT_EQ(repo->getDocAutorizado("", kEmitente, "C1", false, TSituacaoSefaz::tssDesconhecido),
              2);
    // With the flag set, row 2 no longer counts either, which leaves the authorised row 1.
    EXPECT_EQ(repo->getDocAutorizado("", kEmitente, "C1", true, TSituacaoSefaz::tssDesconhecido),
              1);
    // A definite situation acts as a filter. C2 is found as cancelled, and asking for the same id
    // as authorised gives the same error as an id that does not exist.
    EXPECT_EQ(repo->getDocAutorizado("", kEmitente, "C2", false, TSituacaoSefaz::tssCancelado), 4);
    EXPECT_EQ(Erro([&] {
                  repo->getDocAutorizado("", kEmitente, "C2", false, TSituacaoSefaz::tssAutorizado);
              }),
              "ID \"C2\" nao localizado no servidor.");
    // An empty id is refused with a message of its own instead of being searched for.
    EXPECT_EQ(Erro([&] { repo->GetIDPorIDCliente("", kEmitente, ""); }), "ID Não Informado.");
    EXPECT_EQ(Erro([&] { repo->GetIDPorIDCliente("", kEmitente, "C9"); }),
              "ID \"C9\" nao localizado no servidor.");
    // The emitter is part of the key: C1 exists three times, but under another CNPJ, so it reads
    // as not found.
    EXPECT_EQ(Erro([&] { repo->GetIDPorIDCliente("", "44555666000177", "C1"); }),
              "ID \"C1\" nao localizado no servidor.");
}

TEST_F(ConsultasDocs, NoServerProcuraTambemNoHistorico) {
    Modo(TTipoTovrin::ttvServer);
    // The row goes to the history database alone, so an answer can come from nowhere else. The
    // bare docautorizacao element is enough for the record to be rebuilt without an error.
    Inserir(50, "ANTIGO", "AUTORIZADO", "ENVIAR", "<docautorizacao/>", "",
            "Firebird_Pooled_Historico");
    {
        auto repo = Repo();
        EXPECT_EQ(repo->GetIDPorIDCliente(kSH, kEmitente, "ANTIGO"), 50);
        EXPECT_EQ(
            repo->getDocAutorizado(kSH, kEmitente, "ANTIGO", true, TSituacaoSefaz::tssDesconhecido),
            50);
        // The load by id falls back to the history too. A filled id_Controle together with an
        // empty erro is the sign of a successful load.
        const auto doc = repo->GetDocFiscalBD(50);
        EXPECT_TRUE(doc->DadosDoc[0]->erro.empty()) << doc->DadosDoc[0]->erro;
        EXPECT_EQ(doc->DadosDoc[0]->id_Controle, 50);
        EXPECT_EQ(doc->cnpj_SH, kSH);
        // Another software house does not see it.
        EXPECT_THROW(repo->GetIDPorIDCliente("11111111000191", kEmitente, "ANTIGO"),
                     std::runtime_error);
    }
    // The inner block has ended the first repository's life before the mode changes; the checks
    // below use one made under the new mode.
    Modo(TTipoTovrin::ttvServerTestes);
    auto repo = Repo();
    // ttvServerTestes does not look in the history: the lookup throws, while the load by id puts
    // its failure in erro.
    EXPECT_THROW(repo->GetIDPorIDCliente(kSH, kEmitente, "ANTIGO"), std::runtime_error);
    EXPECT_NE(repo->GetDocFiscalBD(50)->DadosDoc[0]->erro, "");
}

// Builds a request with two items and a frame full of options. The values mix the spellings a
// client may send: a decimal comma, "sim" beside "SIM", and escaped ampersands.
// casas_decimais_quantidade is left out so that its default can be checked.
std::string requisicaoDoisDocumentos() {
    auto item = [](const std::string& id, const std::string& dia) {
        // The number is what follows the first four characters of the id, so "PED-2" gives nNF 2.
        // An id shorter than four characters would make substr throw.
        return "<doc_item><id_consulta>" + id + "</id_consulta><emaildestinatarios>" + id +
               "@c.com</emaildestinatarios><info_rodape>Rodapé &amp; " + id +
               "</info_rodape><dadosdoc><NFe><infNFe><ide><nNF>" + id.substr(4) +
               "</nNF><dhEmi>2025-01-" + dia +
               "T10:00:00-03:00</dhEmi></ide><emit><xNome>Loja &amp; "
               "Cia</xNome></emit></infNFe></NFe>"
               "</dadosdoc></doc_item>";
    };
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><docautorizacao><cnpj>") +
           kEmitente +
           "</cnpj><tipo>NFCE</tipo><ambiente>HOMOLOGACAO</ambiente><versao>400</versao>"
           "<tipoemissao>NORMAL</tipoemissao><impressora>Caixa</impressora>"
           "<margem_esquerda>1,5</margem_esquerda><numero_copias>2</numero_copias>"
           "<casas_decimais_valor>3</casas_decimais_valor><tipo_impressao>1</tipo_impressao>"
           "<modo_etiqueta>sim</modo_etiqueta><remove_acentos>SIM</remove_acentos>"
           "<url_notificacao>https://pdv.com.br/r?a=1&amp;b=2</url_notificacao>"
           "<gerar_zip>NAO</gerar_zip><documentos>" +
           item("PED-1", "30") + item("PED-2", "31") + "</documentos></docautorizacao>";
}

TEST_F(ConsultasDocs, LinhaDeRequisicaoComDoisDocumentosReconstroiOProprioItem) {
    const std::string req = requisicaoDoisDocumentos();
    // The address column holds two lines while the item in the request names one address, so the
    // list expected below shows that the column is the source.
    Inserir(7, "PED-2", nullptr, "ENVIAR", req, "", "Firebird_Pooled", kEmitente, "", "",
            "PED-2@c.com\r\noutro@c.com\r\n");
    // The row's ID_DOC_CLIENTE selects the item of the request. PED-2 must give nNF 2 and day 31;
    // taking the first item would give 1 and 30.
    const auto doc = Repo()->GetDocFiscalBD(7);
    const auto& item = *doc->DadosDoc[0];
    ASSERT_TRUE(item.erro.empty()) << item.erro;
    EXPECT_NE(dynamic_cast<const TNfeDocumentoFiscal*>(doc.get()), nullptr);
    EXPECT_EQ(item.id_Controle, 7);
    EXPECT_EQ(item.id_Consulta, "PED-2");
    // xmlReq is narrowed to the row's own doc_item, whereas xmlDadosDocumento, checked further
    // down, keeps the whole request with its frame.
    ASSERT_TRUE(doc->xmlReq);
    EXPECT_EQ(doc->xmlReq->Raiz().Nome(), "doc_item");
    EXPECT_EQ(doc->xmlReq->Raiz().TextoFilho("id_consulta"), "PED-2");
    ASSERT_TRUE(item.dados_doc);
    EXPECT_EQ(item.dados_doc->Raiz().Nome(), "NFe");
    EXPECT_EQ(item.dados_doc->Raiz().Descendente("nNF").Texto(), "2");
    EXPECT_EQ(item.dados_rodape, "Rodapé & PED-2");
    const auto dh = platform::DecodeDateTime(doc->DataEmissaoDoc);
    EXPECT_EQ(dh.dia, 31);
    // Each stored address ends in CRLF, and the last line break must not produce an empty third
    // entry.
    EXPECT_EQ(item.DestinatariosEmail, (std::vector<std::string>{"PED-2@c.com", "outro@c.com"}));
    EXPECT_TRUE(doc->xmlDadosDocumento);
    EXPECT_EQ(doc->xmlDadosDocumento->Raiz().Nome(), "docautorizacao");
    // The options of the request frame.
    EXPECT_EQ(doc->UrlNotificacao, "https://pdv.com.br/r?a=1&b=2");
    EXPECT_EQ(doc->Numero_Copias, 2);
    EXPECT_DOUBLE_EQ(doc->ConfigDanfe.MargemEsquerda, 1.5);
    // The request has no quantity decimals, so 2 is the default here, while the 3 for the value
    // was sent.
    EXPECT_EQ(doc->ConfigDanfe.CasasDecimaisQtde, 2);
    EXPECT_EQ(doc->ConfigDanfe.CasasDecimaisValor, 3);
    EXPECT_FALSE(doc->GerarZip);
    EXPECT_TRUE(doc->ModoEtiqueta);
    EXPECT_TRUE(doc->RemoveAcentos);
    EXPECT_EQ(doc->TipoImpressao, TipoImpressaoPorStr("1"));
    // The type comes from the row's column: the stored request says NFCE and the record is still
    // an NFE.
    EXPECT_EQ(doc->tipo, TTipoDocumentoFiscal::tdfNfe);
    EXPECT_EQ(doc->versao, TVersaoDocumentoFiscal::tvd400);
    EXPECT_EQ(doc->Acao, tAcao::taEnvio);
    EXPECT_EQ(doc->Status_Processamento, "F");
    EXPECT_TRUE(doc->cnpj_SH.empty());  // read only in the cloud
}

// Options of a stored request that are missing or out of range read as their defaults.
TEST_F(ConsultasDocs, SituacaoDaLinhaRespondidaComoPelaLeituraCompleta) {
    // The simplest shape: one document, held as elements. The escaped terminal name checks that
    // entities are decoded on this path as well.
    const std::string um =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><docautorizacao><cnpj>11222333000181</cnpj>"
        "<id_terminal>CAIXA &amp; 2</id_terminal><documentos><doc_item><id_consulta>U-1"
        "</id_consulta><dadosdoc><NFe><infNFe><ide><nNF>9</nNF><dhEmi>2024-05-10T10:00:00-03:00"
        "</dhEmi></ide></infNFe></NFe></dadosdoc></doc_item></documentos></docautorizacao>";
    const std::string retorno =
        "<retorno><autorizado><protocolo>135</protocolo><chaveacesso>3524</chaveacesso>"
        "</autorizado></retorno>";
    Inserir(11, "U-1", "AUTORIZADO", "ENVIAR", um, retorno);
    // Two documents, an escaped one, and one that cannot be read: the full load.
    Inserir(12, "PED-2", "AUTORIZADO", "ENVIAR", requisicaoDoisDocumentos(), retorno);
    // Here dadosdoc holds the document as escaped text and not as child elements.
    Inserir(13, "E-1", "AUTORIZADO", "ENVIAR",
            "<docautorizacao><documentos><doc_item><id_consulta>E-1</id_consulta><dadosdoc>"
            "&lt;NFe&gt;&lt;/NFe&gt;</dadosdoc></doc_item></documentos></docautorizacao>",
            retorno);
    // The elements are never closed, so the request does not parse, and both ways of loading must
    // report that alike.
    Inserir(14, "Q-1", "AUTORIZADO", "ENVIAR", "<docautorizacao><documentos>", retorno);
    TDecodificadorRequisicao dec;
    // Each row is loaded both ways and compared through the XML answer to a consultation, so the
    // short load has to agree on whatever that answer shows. erro is compared separately.
    for (int id : {11, 12, 13, 14}) {
        const auto completo = Repo()->GetDocFiscalBD(id);
        const auto situacao = Repo()->GetSituacaoDocFiscalBD(id);
        EXPECT_EQ(dec.GeraXmlResposta(*situacao, tAcao::taConsulta),
                  dec.GeraXmlResposta(*completo, tAcao::taConsulta))
            << id;
        EXPECT_EQ(situacao->DadosDoc[0]->erro, completo->DadosDoc[0]->erro) << id;
    }
    const auto s = Repo()->GetSituacaoDocFiscalBD(11);
    EXPECT_EQ(s->vDadosTerminal.id_terminal, "CAIXA & 2");
    EXPECT_EQ(s->SituacaoSEFAZ, TSituacaoSefaz::tssAutorizado);
    // Two empty messages would also have compared equal in the loop, so the unreadable row is
    // checked for having one at all.
    EXPECT_NE(Repo()->GetSituacaoDocFiscalBD(14)->DadosDoc[0]->erro, "");
}

TEST_F(ConsultasDocs, OpcoesForaDaRegraLidasComSeusPadroes) {
    // An untouched record supplies the default margin, which spares this test from repeating its
    // number.
    const TDocumentoFiscalXML padrao;
    struct Caso {
        const char* opcoes;
        // Copies of 0, "abc" and -3 are all read as 1, and 0 quantity decimals become 2. A valid
        // value passes through: 4 value decimals stay 4.
        int copias, casasQtde, casasValor;
        // The zip is switched off by "NAO" in capitals; "nao" leaves it on. The other two flags
        // are turned on by "sim" or "Sim" and are off when absent.
        bool zip, etiqueta, acentos;
        double margem;  // < 0: the record's default
    } casos[] = {
        {"<numero_copias>0</numero_copias><casas_decimais_quantidade>0"
         "</casas_decimais_quantidade><gerar_zip>nao</gerar_zip><modo_etiqueta>NAO"
         "</modo_etiqueta><remove_acentos>sim</remove_acentos><margem_esquerda>x</margem_esquerda>",
         1, 2, 2, true, false, true, -1},
        {"<numero_copias>abc</numero_copias><casas_decimais_valor>4</casas_decimais_valor>", 1, 2,
         4, true, false, false, -1},
        {"<numero_copias>-3</numero_copias><gerar_zip>NAO</gerar_zip><modo_etiqueta>Sim"
         "</modo_etiqueta><margem_esquerda>2,25</margem_esquerda>",
         1, 2, 2, false, true, false, 2.25},
    };
    // Raised before use, so the rows are 41, 42 and 43, each with its own client id.
    int id = 40;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.opcoes);
        ++id;
        // The frame has no documentos element, and the load must still succeed with the options
        // read from it.
        Inserir(id, "OP" + std::to_string(id), "AUTORIZADO", "ENVIAR",
                std::string("<docautorizacao>") + c.opcoes + "</docautorizacao>");
        const auto doc = Repo()->GetDocFiscalBD(id);
        ASSERT_TRUE(doc->DadosDoc[0]->erro.empty()) << doc->DadosDoc[0]->erro;
        EXPECT_EQ(doc->Numero_Copias, c.copias);
        EXPECT_EQ(doc->ConfigDanfe.CasasDecimaisQtde, c.casasQtde);
        EXPECT_EQ(doc->ConfigDanfe.CasasDecimaisValor, c.casasValor);
        EXPECT_EQ(doc->GerarZip, c.zip);
        EXPECT_EQ(doc->ModoEtiqueta, c.etiqueta);
        EXPECT_EQ(doc->RemoveAcentos, c.acentos);
        EXPECT_DOUBLE_EQ(doc->ConfigDanfe.MargemEsquerda,
                         c.margem < 0 ? padrao.ConfigDanfe.MargemEsquerda : c.margem);
    }
}

TEST_F(ConsultasDocs, CancelamentoSemProtocoloAchaALinhaAutorizada) {
    const std::string chave(44, '4');
    const std::string autorizado =
        "<nfeProc><NFe><infNFe><ide><nNF>55</nNF></ide></infNFe></NFe><protNFe><infProt><chNFe>" +
        chave + "</chNFe></infProt></protNFe></nfeProc>";
    // The sale. Its protocol, addresses and authorised XML are what the cancellation further down
    // has to borrow.
    Inserir(1, "V1", "AUTORIZADO", "ENVIAR", requisicaoDoisDocumentos(),
            "<retorno><autorizado><xmlautorizado>" + autorizado +
                "</xmlautorizado></autorizado></retorno>",
            "Firebird_Pooled", kEmitente, chave, "135999", "venda@c.com\r\n");
    // Another emitter's document with the same key is not it.
    Inserir(2, "V1", "AUTORIZADO", "ENVIAR", "", "<retorno/>", "Firebird_Pooled", "44555666000177",
            chave, "OUTRO");
    // The request gives the access key but no protocol, which forces the search for the authorised
    // row with that key and emitter.
    const std::string cancelamento =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><doccancelamento><cnpj>" +
        std::string(kEmitente) +
        "</cnpj><tipo>NFE</tipo><id_consulta>X1</id_consulta><chaveacesso>" + chave +
        "</chaveacesso><motivo>Erro de digitação &amp; valor</motivo><seqevento>1</seqevento>"
        "</doccancelamento>";
    // The key column stays empty in this row, so the key in the record can come only from the
    // request.
    Inserir(3, "X1", nullptr, "CANCELAR", cancelamento);
    const auto doc = Repo()->GetDocFiscalBD(3);
    ASSERT_TRUE(doc->DadosDoc[0]->erro.empty()) << doc->DadosDoc[0]->erro;
    EXPECT_EQ(doc->Acao, tAcao::taCancelamento);
    EXPECT_EQ(doc->chave_acesso, chave);
    EXPECT_EQ(doc->motivo_cancelamento, "Erro de digitação & valor");
    EXPECT_EQ(doc->SeqEvento, "1");
    // Row 2 is newer and has the same key; a search without the emitter could return its "OUTRO"
    // instead.
    EXPECT_EQ(doc->protocolo_autorizacao, "135999");
    ASSERT_TRUE(doc->xmlAutorizado);
    EXPECT_EQ(doc->xmlAutorizado->Raiz().Nome(), "nfeProc");
    EXPECT_EQ(doc->DadosDoc[0]->DestinatariosEmail, std::vector<std::string>{"venda@c.com"});
    // A cancellation has no doc_item to narrow down to, so xmlReq is the whole request.
    EXPECT_EQ(doc->xmlReq->Raiz().Nome(), "doccancelamento");
}

TEST_F(ConsultasDocs, DadosDeCadaAcaoLidosDaRequisicaoGuardada) {
    const std::string inut =
        "<docinutiliza><anoinutilizacao>25</anoinutilizacao><serie>1</serie><ndocini>10</ndocini>"
        "<ndocfim>20</ndocfim><justificativa>Quebra de sequência</justificativa></docinutiliza>";
    const std::string retInut =
        "<retorno><inutilizado><xmlinutilizado><procInutNFe><inutNFe><infInut "
        "Id=\"ID35251122233300018155001000000010000000020\"><xJust>x</xJust></infInut></inutNFe>"
        "</procInutNFe></xmlinutilizado></inutilizado></retorno>";
    Inserir(1, "I1", "INUTILIZADO", "INUTILIZAR", inut, retInut);
    // "SP" is not a numeric code. The municipality is missing as well, yet the message expected is
    // about the state, so the state is checked first.
    Inserir(2, "E1", nullptr, "ENCERRAR",
            "<docencerramento><chaveacesso>123</chaveacesso><cufencerramento>SP</cufencerramento>"
            "</docencerramento>");
    // "3550X" begins with digits, so a lenient conversion would take it for 3550; it has to be
    // refused as a whole.
    Inserir(3, "E2", nullptr, "ENCERRAR",
            "<docencerramento><cufencerramento>35</cufencerramento><cmunencerramento>3550X"
            "</cmunencerramento></docencerramento>");
    Inserir(4, "E3", nullptr, "ENCERRAR",
            "<docencerramento><cufencerramento>35</cufencerramento><cmunencerramento>3550308"
            "</cmunencerramento><seqevento>2</seqevento></docencerramento>");
    Inserir(5, "K1", nullptr, "CARTA CORR",
            "<doccartacorrecao><chaveacesso>" + std::string(44, '8') +
                "</chaveacesso><correcao>Onde se lê &lt;A&gt;</correcao><seqevento>3</seqevento>"
                "</doccartacorrecao>");
    auto repo = Repo();
    const auto i = repo->GetDocFiscalBD(1);
    ASSERT_TRUE(i->DadosDoc[0]->erro.empty()) << i->DadosDoc[0]->erro;
    EXPECT_EQ(i->anoInutilizacao, "25");
    EXPECT_EQ(i->nDocIni, "10");
    EXPECT_EQ(i->nDocFim, "20");
    EXPECT_EQ(i->Justificativa_Inutilizacao, "Quebra de sequência");
    // The key is the Id attribute of infInut in the stored outcome, without its leading "ID".
    EXPECT_EQ(i->chave_acesso, "35251122233300018155001000000010000000020");
    ASSERT_TRUE(i->xmlInutilizado);

    EXPECT_EQ(repo->GetDocFiscalBD(2)->DadosDoc[0]->erro, "UF de Encerramento Inválido");
    // A record refused by validation keeps id_Controle at 0, even though its row exists.
    EXPECT_EQ(repo->GetDocFiscalBD(2)->DadosDoc[0]->id_Controle, 0);
    EXPECT_EQ(repo->GetDocFiscalBD(3)->DadosDoc[0]->erro, "Município de Encerramento Inválido");
    const auto e = repo->GetDocFiscalBD(4);
    EXPECT_EQ(e->cUFEncerramento, 35);
    EXPECT_EQ(e->cMunEncerramento, 3550308);
    EXPECT_EQ(e->SeqEvento, "2");

    const auto k = repo->GetDocFiscalBD(5);
    ASSERT_TRUE(k->DadosDoc[0]->erro.empty()) << k->DadosDoc[0]->erro;
    EXPECT_EQ(k->Correcao, "Onde se lê <A>");
    EXPECT_EQ(k->SeqEvento, "3");

    // Id 0 is answered with its own message, not with the one for a row that was not found.
    EXPECT_EQ(repo->GetDocFiscalBD(0)->DadosDoc[0]->erro,
              "ID Não Informado ao Buscar XML do Banco de Dados");
    const auto faltando = repo->GetDocFiscalBD(999);
    EXPECT_EQ(faltando->DadosDoc[0]->erro, "Registro nao localizado para o ID:999");
    EXPECT_EQ(faltando->DadosDoc[0]->id_Controle, 0);
}

TEST_F(ConsultasDocs, ExportacaoDoPeriodoDeUmOuDeTodosOsEmitentes) {
    // Rows 1, 2 and 4 have a situation that the export takes, cancelled included; row 3 is
    // rejected and must not appear in any list.
    Inserir(1, "A", "AUTORIZADO");
    Inserir(2, "B", "CANCELADO", "CANCELAR", "", "", "Firebird_Pooled", "44555666000177");
    Inserir(3, "C", "REJEITADO");
    Inserir(4, "D", "AUTORIZADO");
    // Received a week ago: outside the period.
    Direta().Executar("UPDATE DOCUMENTO SET DATA_INCLUSAO = :D WHERE ID_DOCUMENTO = 4",
                      Parametros().DataHora("D", platform::Now() - 7));
    auto repo = Repo();
    // DateOf drops the time of day. Rows inserted at 15:00 today lie after this value, and a
    // period ending in hoje must still include them.
    const platform::TDateTime hoje = platform::DateOf(platform::Now());
    // Sorts a copy, so the comparisons with more than one id do not depend on the order in which
    // they are returned.
    auto ordenados = [](std::vector<long long> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    // The whole last day counts.
    EXPECT_EQ(ordenados(repo->getIdDocsAutorizadosCNPJePeriodo("00000000000000", hoje - 1, hoje)),
              (std::vector<long long>{1, 2}));
    EXPECT_EQ(repo->getIdDocsAutorizadosCNPJePeriodo(kEmitente, hoje, hoje),
              (std::vector<long long>{1}));
    // Ten days back reaches row 4, which was moved seven days into the past.
    EXPECT_EQ(ordenados(repo->getIdDocsAutorizadosCNPJePeriodo(kEmitente, hoje - 10, hoje)),
              (std::vector<long long>{1, 4}));
    // A period without documents gives an empty list, not an error.
    EXPECT_TRUE(repo->getIdDocsAutorizadosCNPJePeriodo(kEmitente, hoje - 30, hoje - 20).empty());
}

}  // namespace
}  // namespace service
