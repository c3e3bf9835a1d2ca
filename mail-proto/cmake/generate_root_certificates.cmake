# Turns a PEM bundle of trusted root certificates into a C++ source file, so that the client
# trusts a fixed set compiled into the program and never the machine's certificate store.
# Usage: cmake -DBUNDLE=<pem file> -DOUTPUT=<cpp file> -P generate_root_certificates.cmake
file(READ "${BUNDLE}" bundle)
string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----" certificates "${bundle}")
list(LENGTH certificates count)
if(count EQUAL 0)
  message(FATAL_ERROR "no certificates in ${BUNDLE}")
endif()
set(body "")
foreach(certificate IN LISTS certificates)
  string(APPEND body "    R\"pem(${certificate})pem\",\n")
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from ${BUNDLE}; do not edit.
#include \"root_certificates.hpp\"

namespace ombrelin::proto::detail {

const std::array<std::string_view, ${count}> root_certificates_pem_table = {
${body}};

std::span<const std::string_view> root_certificates_pem() { return root_certificates_pem_table; }

}  // namespace ombrelin::proto::detail
")
configure_file("${OUTPUT}.tmp" "${OUTPUT}" COPYONLY)
