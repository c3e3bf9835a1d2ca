/*
 * Builds Graph and Google clients from a token and settings through one template, which also
 * creates a fresh HttpConnections for each client. It also refuses calendar and contact access for
 * any provider and sign-in kind that calendar_capable rejects.
 */
#include "mail_pim/client.hpp"

#include "mail_core/provider.hpp"

namespace ombrelin::pim {

namespace {

template <class Client>
std::expected<Client, core::CoreError> new_client(std::string token, PimSettings settings) {
    // If the connection pool cannot be created, its text becomes a Network error and no client is
    // built.
    auto connections = core::HttpConnections::create();
    if (!connections) return std::unexpected(core::CoreError::network(std::move(connections.error())));
    return Client{std::move(token), std::move(settings), std::move(*connections)};
}

}  // namespace

std::expected<GraphClient, core::CoreError> new_graph_client(std::string token, PimSettings settings) {
    return new_client<GraphClient>(std::move(token), std::move(settings));
}

std::expected<GoogleClient, core::CoreError> new_google_client(std::string token, PimSettings settings) {
    return new_client<GoogleClient>(std::move(token), std::move(settings));
}

std::optional<core::CoreError> pim_access_refusal(core::Provider provider, core::AuthKind auth) {
    // An empty result means access is allowed. A refusal names the provider by its label.
    if (core::calendar_capable(provider, auth)) return std::nullopt;
    return core::CoreError::invalid_input("Kalender und Kontakte gibt es für " + std::string(core::provider_label(provider)) +
                                          " noch nicht");
}

}  // namespace ombrelin::pim
