/*
 * Creates certificates, signed catalogs and certificate lists by running openssl on files in the
 * caller's folder. A TestCertificate keeps the paths of its key and PEM files, which signing and
 * bundling read again, so the folder must outlast it. Working files have fixed names, so a later
 * call in the same folder overwrites them, while results are returned in memory.
 */
#include "testing/openssl_cli/test_certificates.h"

#include <fstream>

#include "testing/openssl_cli/openssl_cli.h"

namespace zr::testing {
namespace {

void Write(const std::filesystem::path& path, std::string_view bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are on file before
  // openssl opens it.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path Bundle(const std::filesystem::path& folder, const std::string& name,
                             const std::vector<TestCertificate>& certificates) {
  // PEM blocks can simply follow one another, which lets several certificates go through the
  // single file that -certfile takes.
  std::string pem;
  for (const TestCertificate& certificate : certificates) {
    std::ifstream in(certificate.pem, std::ios::binary);
    pem.append(std::istreambuf_iterator<char>(in), {});
  }
  const std::filesystem::path path = folder / name;
  Write(path, pem);
  return path;
}

}  // namespace

TestCertificate MakeCertificate(const std::filesystem::path& folder, const std::string& stem,
                                const std::string& subject) {
  TestCertificate made;
  made.key = folder / (stem + ".key");
  made.pem = folder / (stem + ".pem");
  // The certificate is self-signed, and -nodes leaves the key unencrypted so that signing later
  // asks for no passphrase.
  RunOpenSsl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              made.key.string(), "-out", made.pem.string(), "-days", "3650", "-subj", subject, "-utf8", "-batch"},
             {});
  made.der = RunOpenSsl({"x509", "-in", made.pem.string(), "-outform", "DER"}, {});
  const std::string printed = RunOpenSsl({"x509", "-in", made.pem.string(), "-noout", "-fingerprint", "-sha256"}, {});
  const size_t equals = printed.find('=');
  // A SHA-256 prints as 32 pairs of hex digits with 31 colons between them, 64 + 31 = 95
  // characters; the colons stay and the line end is dropped.
  if (equals != std::string::npos) made.sha256 = printed.substr(equals + 1, 95);
  return made;
}

std::string MakeSignedCatalog(const std::filesystem::path& folder, const TestCertificate& signer,
                              const std::vector<TestCertificate>& extra, std::string_view content,
                              const std::string& econtent_type) {
  const std::filesystem::path input = folder / "catalog-content.bin";
  Write(input, content);
  std::vector<std::string> args;
  // Only the cms command can name another content type; without one, smime signs the content as
  // plain data.
  if (econtent_type.empty()) {
    args = {"smime", "-sign", "-binary", "-nodetach", "-md", "sha256"};
  } else {
    args = {"cms", "-sign", "-binary", "-nodetach", "-md", "sha256", "-econtent_type", econtent_type};
  }
  for (const std::string& a : {std::string("-signer"), signer.pem.string(), std::string("-inkey"),
                               signer.key.string(), std::string("-outform"), std::string("DER"),
                               std::string("-in"), input.string()}) {
    args.push_back(a);
  }
  if (!extra.empty()) {
    args.push_back("-certfile");
    args.push_back(Bundle(folder, "catalog-extra.pem", extra).string());
  }
  return RunOpenSsl(args, {});
}

std::string MakeCertificateList(const std::filesystem::path& folder, const std::vector<TestCertificate>& certificates) {
  // With -nocrl no revocation list is read, so the result holds just the certificates, with no
  // signature.
  return RunOpenSsl(
      {"crl2pkcs7", "-nocrl", "-certfile", Bundle(folder, "list.pem", certificates).string(), "-outform", "DER"}, {});
}

}  // namespace zr::testing
