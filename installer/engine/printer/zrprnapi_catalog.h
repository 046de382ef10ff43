// The catalog step of a driver install: the signing certificates of the INF's catalog go to the
// computer's "trustedpublisher" store, but only certificates the owner has listed by SHA-256
// fingerprint in [TrustedPublishers] of "deployer32.ini", from a catalog whose signature checks,
// and whose name holds the maker's word. A name alone is never trusted.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zr::installer::engine {

// Reads the INF's [Version] CatalogFile, opens the catalog beside the INF and adds the certificates
// that pass to the store. Every failure is logged; none stops the install.
void ImportCatalogCertificates(std::u16string_view inf_path);

// The fingerprints listed in [TrustedPublishers] (each value, or bare line, as 64 hexadecimal
// digits, colons and blanks allowed between them), upper-case; entries of another form are logged
// and left out. Empty when the file or the section is missing.
std::vector<std::string> TrustedPublisherFingerprints();

}  // namespace zr::installer::engine
