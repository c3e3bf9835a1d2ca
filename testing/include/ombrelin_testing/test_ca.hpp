#pragma once
// A throwaway certificate authority (EC P-256) made at test time with the openssl tool, and the
// server certificates it signs. Clients under test get the CA through their own constructor
// argument; nothing here touches the system's trust store.

#include <filesystem>
#include <string>
#include <vector>

namespace ombrelin::testing {

struct ServerCertificate {
    std::filesystem::path certificate;  // PEM, the end certificate followed by nothing else
    std::filesystem::path key;          // PEM, unencrypted
};

struct CertificateNames {
    std::vector<std::string> dns = {"localhost"};
    std::vector<std::string> ip = {"127.0.0.1", "::1"};
};

class TestCa {
public:
    // Creates the CA's key and self-signed certificate inside `dir` (which must exist and outlive
    // this object). Throws std::runtime_error when openssl fails.
    explicit TestCa(std::filesystem::path dir, std::string common_name = "Ombrelin Test CA");

    const std::filesystem::path& certificate() const { return certificate_; }
    std::string certificate_pem() const;

    // A server certificate for the given names; the default covers localhost, 127.0.0.1 and ::1.
    // Each call makes a new key pair under a new file name.
    ServerCertificate issue(const CertificateNames& names = {}) const;

private:
    std::filesystem::path dir_;
    std::filesystem::path key_;
    std::filesystem::path certificate_;
};

}  // namespace ombrelin::testing
