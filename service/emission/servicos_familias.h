#pragma once
// What the service core needs of the document families. The core links none
// of them: each program registers the families it links before its threads
// start, and the core reaches them only through the emission bases
// (emissao.h), the emitter factory (fabrica_emissor.h) and the GTIN lookup
// declared here.
//
// What the core relies on, family by family:
// - NF-e and NFC-e (tdfNfe, tdfNfce): the validator follows the layout
//   (tvd310, tvd400; any other version raises). The transmitter implements
//   autorizar, Cancelar, Inutilizar, CartadeCorrecao, Imprimir, EnviarEmail,
//   ConsultaStatusAutorizador, ImprimirPDF and ConsultaDocumentoSefaz.
//   ConsultaStatusAutorizador answers TRSCertInvalido for an expired
//   certificate, TRSOnline for status 107, TRSContingencia otherwise (also
//   for any failure, with its message as Motivo). RetornaFDKDanfeConfigurado
//   gives the roll receipt for tdfNfce and the DANFE for tdfNfe.
// - Printouts: the printout component is handed unchanged to the
//   transmitter's print, PDF, e-mail and authorisation operations and freed
//   afterwards; the core calls none of its operations.
// - CF-e SAT and MFE (tdfSat, tdfMfe): autorizar, Cancelar, Imprimir,
//   ImprimirPDF, EnviarEmail and ConfiguraSAT; ConsultaStatusAutorizador and
//   ConsultaDocumentoSefaz raise "Método Não Permitido para SAT", Inutilizar
//   raises "Não Suportado", CartadeCorrecao answers no outcome at all.
// - MDF-e (tdfMDFe): the validator accepts tvd300 only. The transmitter
//   implements autorizar, Cancelar, Encerramento, Imprimir, ImprimirPDF,
//   EnviarEmail, ConsultaStatusAutorizador, ConsultaDocumentoSefaz and
//   ConsultaNaoEncerrados, which for taConsultaNaoEncerradas puts the open
//   manifests into the record's MDFEsNaoEncerrados and the answer into
//   xmlNaoEncerrado, where the response writer reads them.
// Every object a family returns belongs to the caller. Outcomes are told
// apart by the class of the answer, never by a code.
#include <functional>
#include <memory>
#include <string>

#include "platform/util/fdk_component.h"
#include "service/emission/emissao.h"
#include "service/emission/fabrica_emissor.h"

namespace service {

// The emitter of each family, registered for every document type it serves.
void RegistrarFamiliaNFe(CriadorEmissor criador);   // tdfNfe and tdfNfce
void RegistrarFamiliaSAT(CriadorEmissor criador);   // tdfSat and tdfMfe
void RegistrarFamiliaMDFe(CriadorEmissor criador);  // tdfMDFe

// A certificate handed to a component: the serial number of a certificate
// of the system store, or the PFX bytes; the password goes with either.
struct CertificadoComponente {
    std::string NumeroSerie;
    std::string DadosPFX;
    std::string Senha;
};

// Stored certificate data of at most 200 characters names a certificate of
// the system store by its serial number; longer data is the PFX file itself.
CertificadoComponente CertificadoDeDadosArmazenados(const std::string& dados,
                                                    const std::string& senha);

// How a component writes each layout problem of a document it builds.
inline constexpr const char* kFormatoAlertaComponente =
    "<CAMINHO>%TAGNIVEL%->%TAG%</CAMINHO><CAMPO>%DESCRICAO%</CAMPO><MENSAGEM>%MSG%</MENSAGEM>";

// A family's schema folder in "Schemas/" beside the executable (the packages
// ship with the program, whatever the application folder is): `legado` ("NFe",
// "MDFe") when it exists, else the newest package under `pacotes` ("nfe",
// "mdfe"), as the build installs them.
std::string PastaSchemasFamilia(const std::string& legado, const std::string& pacotes);

// Settings of a GTIN lookup. The cloud modes use the OpenSSL certificate
// back-end and HTTPS transport, the other modes the local ones; signing is
// always libxml2's and TLS always 1.2 or newer.
struct ConfigConsultaGtin {
    bool ModoNuvem = false;
    std::string PastaSchemas;  // <executable folder>/Schemas/GTIN
    CertificadoComponente Certificado;
};

// The authority's answer to a GTIN lookup.
struct RetornoConsultaGtin {
    int cStat = 0;
    std::string xMotivo;
    int tpGTIN = 0;
    std::string xProd;
    std::string NCM;
    std::string CEST;
};

// The GTIN lookup component of the NF-e family.
class IConsultaGtin {
  public:
    virtual ~IConsultaGtin() = default;
    virtual void Configurar(const ConfigConsultaGtin& config) = 0;
    // Runs the query; raises on a failure of the certificate or the transport.
    virtual RetornoConsultaGtin Consultar(const std::string& GTIN) = 0;
};

using CriadorConsultaGtin = std::function<std::unique_ptr<IConsultaGtin>()>;
// Registers (or, with an empty creator, removes) the GTIN lookup.
void RegistrarConsultaGtin(CriadorConsultaGtin criador);
// A new GTIN lookup; "Não implementado" while no family registered one.
std::unique_ptr<IConsultaGtin> NovaConsultaGtin();

}  // namespace service
