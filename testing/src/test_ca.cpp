/*
 * Builds a throwaway certificate authority with the openssl command-line tool and issues server
 * certificates signed by it. The constructor writes a P-256 key and a self-signed CA certificate
 * into the given directory. Each issue() call creates a new key, a signing request and an
 * extension file there, then signs the request with the CA key. Every openssl run that exits
 * non-zero throws with the tool's output.
 */
#include <ombrelin_testing/test_ca.hpp>

#include <ombrelin_testing/process.hpp>
#include <ombrelin_testing/temp_dir.hpp>

#include <atomic>
#include <stdexcept>

namespace ombrelin::testing {
namespace {

void openssl(const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.emplace_back("openssl");
    for (const auto& arg : args) argv.push_back(arg);
    auto result = run_process(argv);
    if (result.exit_code != 0) throw std::runtime_error("openssl " + args.front() + " failed: " + result.output);
}

void new_ec_key(const std::filesystem::path& key) {
    openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key.string()});
}

std::string subject_alt_names(const CertificateNames& names) {
    std::string text;
    auto append = [&](const std::string& entry) { text += (text.empty() ? "" : ",") + entry; };
    for (const auto& dns : names.dns) append("DNS:" + dns);
    for (const auto& ip : names.ip) append("IP:" + ip);
    return text;
}

}  // namespace

TestCa::TestCa(std::filesystem::path dir, std::string common_name)
    : dir_(std::move(dir)), key_(dir_ / "ca.key"), certificate_(dir_ / "ca.pem") {
    new_ec_key(key_);
    openssl({"req", "-x509", "-new", "-key", key_.string(), "-subj", "/CN=" + common_name, "-days", "3",
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
             "-out", certificate_.string()});
}

std::string TestCa::certificate_pem() const { return read_file(certificate_); }

ServerCertificate TestCa::issue(const CertificateNames& names) const {
    // The counter is shared by every TestCa in the process, so file stems stay distinct even when
    // several CAs write into one directory.
    static std::atomic<int> counter{0};
    auto stem = "server" + std::to_string(counter++);
    ServerCertificate result{dir_ / (stem + ".pem"), dir_ / (stem + ".key")};
    auto request = dir_ / (stem + ".csr");
    auto extensions = dir_ / (stem + ".ext");
    // The common name is the first DNS name, else the first IP address, else server.
    auto common_name = names.dns.empty() ? (names.ip.empty() ? std::string("server") : names.ip.front())
                                         : names.dns.front();
    write_file(extensions, "basicConstraints=critical,CA:FALSE\n"
                           "keyUsage=critical,digitalSignature\n"
                           "extendedKeyUsage=serverAuth\n"
                           "subjectAltName=" + subject_alt_names(names) + "\n");
    new_ec_key(result.key);
    openssl({"req", "-new", "-key", result.key.string(), "-subj", "/CN=" + common_name, "-out", request.string()});
    // The serial is read after the increment: the first certificate issued, stem server0, gets
    // serial 1001 when no other issue() runs at the same time.
    openssl({"x509", "-req", "-in", request.string(), "-CA", certificate_.string(), "-CAkey", key_.string(),
             "-set_serial", std::to_string(1000 + counter.load()), "-days", "2", "-extfile", extensions.string(),
             "-out", result.certificate.string()});
    return result;
}

}  // namespace ombrelin::testing
