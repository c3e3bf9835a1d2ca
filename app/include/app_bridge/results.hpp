#pragma once
// Records that single commands make for their answers.

#include "mail_core/account.hpp"
#include "mail_core/uuid.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrelin::app {

struct AttachmentInfo {
    std::uint64_t index = 0;  // the part number that saving the attachment takes
    std::string filename;
    std::string mime_type;
    std::uint64_t size = 0;
};

struct OpenedMessage {
    std::string document;  // the complete HTML page to show
    std::uint64_t blocked_remote = 0;
    bool remote_allowed = false;
    std::vector<AttachmentInfo> attachments;
};

struct ReplyContext {
    std::vector<std::string> references;
    std::string text;  // the plain-text body to quote
};

struct OAuthStatus {
    std::string path;  // display text of the registrations file's full path
    bool google = false;
    bool microsoft = false;
};

struct PimAccountStatus {
    core::AccountId account;
    bool blocked = false;  // the provider refused calendar and contact access last time
};

struct ProviderPreset {
    core::Provider provider = core::Provider::custom;
    std::string label;
    core::AuthKind auth = core::AuthKind::password;
    std::optional<core::ServerConfig> imap;
    std::optional<core::ServerConfig> smtp;
    std::optional<std::string> hint;
};

}  // namespace ombrelin::app
