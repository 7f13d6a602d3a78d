/*
 * Gives an emitter its repositories, its transmission log folder and its retry limit. A lent
 * pointer is used as it stands; a missing one is filled on the first accessor call with an object
 * this class owns, and later calls return that same object. PastaLogTransmissao goes through
 * Log(), so it can trigger that creation too.
 */
#include "service/repositories/repositorios_emissor.h"

#include <algorithm>
#include <filesystem>

#include "service/emission/validador_documento.h"

namespace service {

RepositoriosEmissor::RepositoriosEmissor(TRepositorioDocsFiscais* notas,
                                         TRepositorioCertificados* certs, TRepositorioLog* log)
    : notas_(notas), certs_(certs), log_(log) {}

TRepositorioDocsFiscais& RepositoriosEmissor::Notas() {
    if (!notas_) {
        notasProprio_ = std::make_unique<TRepositorioDocsFiscaisBD>();
        // Later calls test this raw pointer, so the owned object is made once.
        notas_ = notasProprio_.get();
    }
    return *notas_;
}

TRepositorioCertificados& RepositoriosEmissor::Certificados() {
    if (!certs_) {
        certsProprio_ = std::make_unique<TRepositorioCertificadosBD>();
        certs_ = certsProprio_.get();
    }
    return *certs_;
}

TRepositorioLog& RepositoriosEmissor::Log() {
    if (!log_) {
        logProprio_ = std::make_unique<TRepositorioLog>();
        log_ = logProprio_.get();
    }
    return *log_;
}

std::string RepositoriosEmissor::PastaLogTransmissao(const TDocumentoFiscalXML& doc) {
    TRepositorioLog& log = Log();
    const std::string pasta =
        log.RetornaDiretorioLog(doc.tipo, doc.Acao, doc.cnpj, TTipoLog::tlTransmissao);
    log.VerificaDiretorioLog(pasta);
    // Replacing the mode, instead of adding bits to it, removes group and other access. The folder
    // has to exist by now, as this overload throws on failure.
    std::filesystem::permissions(pasta, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    return pasta;
}

ObjetoFDKRepositorios::ObjetoFDKRepositorios(TRepositorioDocsFiscais* notas,
                                             TRepositorioCertificados* certs, TRepositorioLog* log)
    : NovoRepoParametros([] { return std::make_unique<TRepositorioParametrosBD>(); }),
      notas_(notas),
      certs_(certs),
      log_(log) {}

int LimiteTentativasFalha(TRepositorioParametros& parametros, const TDocumentoFiscalXML& doc) {
    parametros.BuscaDadosParametro(doc.cnpj_SH, doc.cnpj, TTipoDocumentoFiscal::tdfGeral,
                                   "CERTIFICADO", "");
    int limite = 0;
    // Text that is no integer resets the value to 0, which the minimum below turns into 4. A
    // stored 2 also gives 4, while 7 stays 7.
    if (parametros.qtdeParam() > 0 &&
        !TextoInteiro(parametros.getParametroLista("QTDE_TENTATIVAS_FALHA").Valor_Param, limite))
        limite = 0;
    return std::max(limite, 4);
}

}  // namespace service
