/*
 * Turns the text of a request into a fiscal document object. decodificarDocFiscalCons creates the
 * object, of a class chosen by the document type, and fills the common fields, while
 * LerElementosConfiguracao reads the elements of one configuration action into an existing
 * document. Settings without a field of their own become entries of vListaParam through
 * AdicionaListaParametro. A refusal is not thrown: its message goes into the erro field of the
 * first DadosDoc entry. ValorAlemDaColuna supplies the messages for values that are too long.
 */
#include "service/decoding/decodificador_configuracao.h"

#include "service/core/svc_dfe_util.h"
#include "service/decoding/decodificador_requisicao.h"
#include "service/decoding/destinatarios_email.h"
#include "service/text/requisicao_texto.h"
#include "service/text/texto_ascii.h"

namespace service {

namespace {

using TD = TTipoDocumentoFiscal;

// "png", ".PNG", "jpg", "jpeg" and the like.
bool FormatoLogoAceito(std::string formato) {
    // Drops one leading dot, so ".PNG" is compared as "PNG".
    if (!formato.empty() && formato.front() == '.') formato.erase(0, 1);
    for (const char* f : {"png", "jpg", "jpeg"})
        if (IguaisIgnorandoCaixa(formato, f)) return true;
    return false;
}

// Returns false so that a reader can refuse and leave in one statement. The document must already
// have its first entry.
bool recusar(TDocumentoFiscalXML& doc, const std::string& mensagem) {
    doc.DadosDoc.front()->erro = mensagem;
    return false;
}

// Reads one configuration request, one method per action. It keeps references to the document and
// the text, so both must outlive it.
class LeitorConfiguracao {
  public:
    LeitorConfiguracao(TDocumentoFiscalXML& doc, const std::string& texto)
        : doc_(doc), texto_(texto) {}

    std::string valor(const char* tag) const { return LerValorRequisicao(texto_, tag); }
    // Every parameter carries the document's type and CNPJ as they are at this moment, so both
    // must be filled before a reader runs. The empty argument is the end value, which
    // AdicionaListaParametro takes before the value itself.
    void parametro(const char* grupo, const std::string& nome, const std::string& valor) {
        AdicionaListaParametro(doc_, 0, "", valor, nome, grupo, doc_.tipo, doc_.cnpj);
    }

    bool certificado() {
        const std::string dados = valor("certificado");
        // A serial number names a certificate of this machine's store, which
        // the cloud service does not share with its customers.
        if (ModoCloud() && ContarCaracteres(dados) < 280)
            return recusar(doc_,
                           "Para o servico na nuvem nao é permitido informar o numero de serie.");
        doc_.DadosCertificado = dados;
        if (const std::string tipo = valor("tipocertificado"); !tipo.empty())
            doc_.TipoCertificado = TipoCertificadoPorStr(tipo);
        if (const std::string tentativas = valor("quantidade_tentativas_falha");
            !tentativas.empty()) {
            int n = 0;
            // Both ends are valid: 3 and 15 pass, 2 and 16 are refused. When the element is absent
            // no parameter is added.
            if (EhInteiro(tentativas, n) && (n < 3 || n > 15))
                return recusar(doc_,
                               "Quantidade de tentativas em Falha de Conexão com a SEFAZ Inválida. "
                               "Informar um valor entre 3 e 15.");
            parametro("CERTIFICADO", "QTDE_TENTATIVAS_FALHA", tentativas);
        }
        doc_.SenhaCertificado = valor("senha");
        if (const std::string config = valor("config_certificado"); !config.empty()) {
            doc_.TipoConfigCertificado = TipoConfigCertificadoPorStr(config);
            parametro("CERTIFICADO", "TIPO_CONFIG", config);
        }
        // A certificate request may carry the CSC as well, so its fields are read here too.
        return csc();
    }

    bool csc() {
        doc_.IDCSC = valor("idcsc");
        doc_.CSC = valor("csc");
        return true;
    }

    bool email() {
        struct Campo {
            const char* elemento;
            const char* parametro;
            const char* faltando;  // nullptr: optional
        };
        // The order of the table is the order of checking, so when several fields are missing the
        // client is told about the first one only.
        static constexpr Campo kCampos[] = {
            {"servidor", "SERVIDOR", "Informe o Servidor"},
            {"porta", "PORTA", "Informe a Porta"},
            {"remetente", "REMETENTE", "Informe o Remetente"},
            {"email_conta", "EMAIL_CONTA", nullptr},
            {"usuario", "USUARIO", "Informe o Usuário"},
            {"senha", "SENHA", "Informe o Senha"},
            {"assunto_autorizacao", "ASSUNTO_AUTORIZACAO",
             "Informe o Assunto do E-mail de Autorização."},
            {"mensagem_autorizacao", "MENSAGEM_AUTORIZACAO",
             "Informe a Mensagem  do E-mail de Autorização."},
            {"assunto_cancelamento", "ASSUNTO_CANCELAMENTO",
             "Informe o Assunto do E-mail de Cancelamento."},
            {"mensagem_cancelamento", "MENSAGEM_CANCELAMENTO",
             "Informe a Mensagem do E-mail de Cancelamento"},
            {"utilizassl", "UTILIZASSL", "Informe o Utiliza SSL"},
            {"utilizatls", "UTILIZATLS", "Informe o Utiliza TLS"},
            {"assinatura", "ASSINATURA", "Informe a Asssinatura do E-mail"},
        };
        for (const Campo& c : kCampos) {
            const std::string v =
                std::string(c.elemento) == "assinatura" ? assinatura() : valor(c.elemento);
            // Parameters added before a refusal stay in the list, so the caller has to go by the
            // false result and not by the list. An empty email_conta is still stored.
            if (c.faltando && v.empty()) return recusar(doc_, c.faltando);
            parametro("CONFIG_EMAIL", c.parametro, v);
        }
        return true;
    }

    // The signature may come wrapped in a CDATA section, whose markers go.
    std::string assinatura() const {
        // Takes the raw content, because the markers have to be seen before the text is converted.
        // Without markers the content goes through TextoDoConteudo; with them it is kept as
        // written, less the markers.
        const std::string bruto = LerConteudoRequisicao(texto_, "assinatura");
        if (PosIgnorandoCaixa(bruto, "<![CDATA[") == std::string::npos)
            return TextoDoConteudo(bruto);
        std::string v = SubstituirTudoIgnorandoCaixa(bruto, "<![CDATA[", "");
        // The closing marker is removed only at the very end of the text; the same three
        // characters elsewhere belong to the signature.
        if (v.size() >= 3 && v.compare(v.size() - 3, 3, "]]>") == 0) v.resize(v.size() - 3);
        return v;
    }

    // An empty image is accepted and stored as an empty LOGO, and then no format is required. Once
    // there is an image, the format must be present and be one that FormatoLogoAceito knows.
    bool logo() {
        const std::string imagem = valor("logo");
        parametro("LOGO_EMITENTE", "LOGO", imagem);
        const std::string formato = valor("formato");
        if (formato.empty() && !imagem.empty())
            return recusar(doc_, "Informe o Formato de Arquivo da Imagem");
        // Checked here, where the client can still mend it: the printouts draw
        // PNG and JPEG pictures only.
        if (!imagem.empty() && !FormatoLogoAceito(formato))
            return recusar(doc_, "Formato de logo inválido: " + formato);
        parametro("LOGO_EMITENTE", "FORMATO", formato);
        // Anything other than SIM, an absent element included, is stored as NAO.
        parametro("LOGO_EMITENTE", "EXPANDIR",
                  IguaisIgnorandoCaixa(valor("expandir"), "SIM") ? "SIM" : "NAO");
        return true;
    }

    bool impressao() {
        if (doc_.tipo != TD::tdfNfce)
            return recusar(doc_, "Tipo de configuração válida apenas para NFC-e");
        for (const char* nome :
             {"IMPRESSAO_CABECALHO", "IMPRESSAO_ITENS", "IMPRESSAO_TOTALIZADORES",
              "IMPRESSAO_FORMA_PAGAMENTO", "IMPRESSAO_DADOS_CONSUMIDOR", "IMPRESSAO_CHAVE_ACESSO",
              "IMPRESSAO_OBSERVACAO"}) {
            const std::string v = valor(nome);
            // An absent element adds no parameter, so a request may set just some of the sections.
            if (v.empty()) continue;
            // The value goes to the enumeration and back, so the stored text is the one
            // TipoFonteImpressaoParaString produces and not the client's spelling.
            parametro("CONFIG_IMPRESSAO", nome,
                      TipoFonteImpressaoParaString(TipoFonteImpressaoPorStr(v)));
        }
        return true;
    }

  private:
    TDocumentoFiscalXML& doc_;
    const std::string& texto_;
};

}  // namespace

// Appends without looking for an earlier entry of the same name. Mind the argument order: the end
// value comes before the value, and both are strings, so a swap would compile unnoticed.
void AdicionaListaParametro(TDocumentoFiscalXML& DocFiscal, int Codigo,
                            const std::string& valor_fim_param, const std::string& Valor_param,
                            const std::string& nome_param, const std::string& grupo,
                            TTipoDocumentoFiscal tipo, const std::string& cnpj_emitente) {
    auto p = std::make_unique<TParametro>();
    p->Codigo_Parametro = Codigo;
    p->CNPJ_Emitente = cnpj_emitente;
    p->Tipo = tipo;
    p->Grupo = grupo;
    p->Nome_Parametro = nome_param;
    p->Valor_Parametro = Valor_param;
    p->Valor_Fim_Parametro = valor_fim_param;
    DocFiscal.vListaParam.push_back(std::move(p));
}

namespace {

struct LimiteCampo {
    const char* campo;
    std::size_t maximo;
};

std::string MensagemTamanho(const LimiteCampo& l) {
    return "O campo " + std::string(l.campo) + " deve conter no máximo " +
           std::to_string(l.maximo) + " caracteres.";
}

}  // namespace

// An empty result means the value fits. The maximum itself is allowed: a cnpj of 14 characters
// passes and one of 15 gives the message.
std::string ValorAlemDaColuna(const std::string& valor, const char* campo, std::size_t maximo) {
    return ContarCaracteres(valor) > maximo ? MensagemTamanho({campo, maximo}) : "";
}

std::string ValorAlemDaColuna(const TDocumentoFiscalXML& d) {
    const TDadosTerminal& t = d.vDadosTerminal;
    // The pairs refer to the document's own strings without copying them, so the table is valid
    // only while the document lives. The first field over its limit decides the message.
    const std::pair<const std::string&, LimiteCampo> campos[] = {
        {d.cnpj, {"cnpj", 14}},
        {d.cnpj_SH, {"cnpj_sh", 14}},
        {d.autorizador, {"autorizador", 10}},
        {d.Impressora, {"impressora", 255}},
        {d.chave_acesso, {"chave_acesso", 44}},
        {d.protocolo_autorizacao, {"protocolo", 50}},
        {t.id_terminal, {"id_terminal", 60}},
        {t.Nome_terminal, {"nome_terminal", 100}},
        {t.ip_terminal, {"ip_terminal", 50}},
        {d.IDCSC, {"idcsc", 20}},
        {d.CSC, {"csc", 1000}},
        {d.SenhaCertificado, {"senha", 1000}},
        {t.SAT.Cod_AtivacaoSat, {"cod_ativacao_sat", 1000}},
        {t.SAT.AssinaturaSat, {"assinatura_sat", 2000}},
    };
    for (const auto& [valor, limite] : campos)
        if (std::string m = ValorAlemDaColuna(valor, limite.campo, limite.maximo); !m.empty())
            return m;
    // Each entry of the document is checked, and the recipients are measured as the single joined
    // text, not address by address.
    for (const auto& item : d.DadosDoc) {
        if (ContarCaracteres(item->id_Consulta) > 50) return kErroTamanhoIdConsulta;
        if (std::string m = ValorAlemDaColuna(DestinatariosParaTexto(item->DestinatariosEmail),
                                              "emaildestinatarios", 4000);
            !m.empty())
            return m;
    }
    return "";
}

// False means refused, with the message in the document. An action with no elements of its own to
// read is accepted unchanged.
bool LerElementosConfiguracao(TDocumentoFiscalXML& docFiscal, const std::string& texto,
                              tAcao acaoChamador) {
    LeitorConfiguracao leitor(docFiscal, texto);
    switch (acaoChamador) {
        case tAcao::taEnvioCertificado:
            return leitor.certificado();
        case tAcao::taEnvioCSC:
            return leitor.csc();
        case tAcao::taConfigEmail:
            return leitor.email();
        case tAcao::taEnvioLogo:
            return leitor.logo();
        case tAcao::taConfigImpressao:
            return leitor.impressao();
        default:
            return true;
    }
}

// Gives nullptr only for a content type other than "application/xml". A refused request still
// returns its document, so the caller must look at erro before using it.
std::unique_ptr<TDocumentoFiscalXML> TDecodificadorRequisicao::decodificarDocFiscalCons(
    const std::string& mimeContentReq, const std::string& conteudo, bool cnpjObrigatorio,
    bool IDConsultaObrigatorio) const {
    if (mimeContentReq != "application/xml") return nullptr;
    const std::string texto = NormalizarRequisicao(conteudo);
    auto valor = [&](const char* tag) { return LerValorRequisicao(texto, tag); };

    std::unique_ptr<TDocumentoFiscalXML> doc;
    if (const std::string tipo = valor("tipo"); !tipo.empty()) {
        const TD t = tipoDocFiscalPorStr(tipo);
        // The type is read first because it selects the class of the object that all the later
        // fields are written into.
        doc = classeDocFiscalPorTipo(t)();
        doc->tipo = t;
    } else {
        doc = std::make_unique<TDocumentoFiscalXML>();
    }
    TDadosDocFiscail& entrada = *doc->DadosDoc.front();
    // Moves the document out to the caller, so doc is empty afterwards and each use must be
    // returned at once.
    auto recusa = [&](const char* mensagem) {
        entrada.erro = mensagem;
        return std::move(doc);
    };

    doc->tamanhoImpressao = TamanhoImpressaoporStr(valor("tamanho_impressao"));
    // Here and in the similar lines below, an absent element leaves the value the document was
    // created with.
    if (const std::string v = valor("acao"); !v.empty()) doc->Acao = AcaoDocFiscalporStr(v);
    if (const std::string v = valor("tipoemissao"); !v.empty())
        doc->TipoEmissao = TipoEmissaoporStr(v);
    if (const std::string v = valor("tipo_impressao"); !v.empty())
        doc->TipoImpressao = TipoImpressaoPorStr(v);
    doc->ModoEtiqueta = IguaisIgnorandoCaixa(valor("modo_etiqueta"), "SIM");
    doc->vDadosTerminal.id_terminal = valor("id_terminal");
    if (const std::string v = valor("ambiente"); !v.empty()) doc->ambiente = AmbientePorStr(v);
    entrada.id_Consulta = valor("id_consulta");
    if (const std::string v = valor("status_sefaz"); !v.empty())
        doc->SituacaoSEFAZ = SituacaoSefazPorStr(v);
    // Trimmed before the test, so an identifier made only of blanks counts as missing.
    if (IDConsultaObrigatorio && Aparar(entrada.id_Consulta).empty())
        return recusa("Informe o ID de Consulta.");
    doc->cnpj = valor("cnpj");
    if (cnpjObrigatorio && Aparar(doc->cnpj).empty()) return recusa("Informe o CNPJ para Consulta");
    doc->Impressora = valor("impressora");
    if (!doc->Impressora.empty() && ModoCloud())
        return recusa("Impressão não permitida para serviço na Nuvem.");
    // One copy unless the request says otherwise; EhInteiro writes the parsed number straight into
    // the field.
    doc->Numero_Copias = 1;
    if (const std::string v = valor("numero_copias"); !v.empty()) {
        if (!EhInteiro(v, doc->Numero_Copias))
            return recusa("Número de copias para impressão inválido.");
    }
    if (const std::string v = valor("emaildestinatarios"); !v.empty())
        entrada.DestinatariosEmail = GetDestinatariosEmail(v);

    const std::string ano = valor("anodownload");
    int n = 0;
    // The range applies only when the text is an integer: 1999 and 2031 are refused, 2000 and 2030
    // pass. The month below works the same way with 1 to 12, reusing n.
    if (EhInteiro(ano, n) && (n < 2000 || n > 2030)) return recusa("Ano para download inválido");
    doc->AnoNotas = InteiroDosDigitosIniciais(ano);
    const std::string mes = valor("mesdownload");
    if (EhInteiro(mes, n) && (n < 1 || n > 12)) return recusa("Mês para download inválido");
    doc->MesNotas = InteiroDosDigitosIniciais(mes);
    // Comes last because it measures the fields filled above, including the recipients.
    if (const std::string motivo = ValorAlemDaColuna(*doc); !motivo.empty())
        return recusa(motivo.c_str());
    return doc;
}

}  // namespace service
