// Reading and writing registrations as TOML. The TOML library is used header-only and without
// exceptions in this one file, so its failures arrive as values like everything else here.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include "oauth_clients_toml.hpp"

#include <cctype>
#include <sstream>
#include <string_view>

namespace ombrelin::auth {

namespace {

std::string place(const toml::source_region& region) {
    return " at line " + std::to_string(region.begin.line) + ", column " + std::to_string(region.begin.column);
}

// The reader's description without what it quotes of the file (", saw 'G'", "escape sequence
// '\q'", a key's name), which may be a fragment of a client secret: the kind of fault and its place
// must do. Quoted single punctuation characters are the grammar's ("expected '='") and stay.
std::string fault_kind(std::string_view description) {
    // Everything from the first ", saw" on is cut, so "expected '=', saw 'G'" becomes "expected
    // '='" before the quote scan. With no ", saw" in the text, find returns npos and substr keeps
    // the whole text.
    description = description.substr(0, description.find(", saw"));
    std::string kind;
    // Each pass copies the text before the next quoted part. It keeps that part only if it is a
    // single punctuation character, then drops what has been handled from the front of the view.
    while (!description.empty()) {
        const auto open = description.find('\'');
        const auto close = open == std::string_view::npos ? open : description.find('\'', open + 1);
        // With no opening quote, or an opening quote that is never closed, the rest up to that
        // quote (all of it when there is none) is kept and the scan ends. A lone quote therefore
        // hides everything after it.
        if (close == std::string_view::npos) {
            kind += description.substr(0, open);
            break;
        }
        const std::string_view quoted = description.substr(open + 1, close - open - 1);
        // Trace: "expected '='" keeps "'='" whole, while "escape sequence '\q' ..." has a
        // two-character quote and keeps only "escape sequence " of that stretch.
        const bool grammar = quoted.size() == 1 && std::ispunct(static_cast<unsigned char>(quoted[0])) != 0;
        kind += description.substr(0, grammar ? close + 1 : open);
        description.remove_prefix(close + 1);
    }
    while (!kind.empty() && (kind.back() == ' ' || kind.back() == ':' || kind.back() == ',')) kind.pop_back();
    return kind;
}

std::string_view type_name(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::table: return "table";
        case toml::node_type::array: return "array";
        case toml::node_type::string: return "string";
        case toml::node_type::integer: return "integer";
        case toml::node_type::floating_point: return "float";
        case toml::node_type::boolean: return "boolean";
        case toml::node_type::date: return "date";
        case toml::node_type::time: return "time";
        case toml::node_type::date_time: return "date-time";
        // A node of no type falls out of the switch and is called "value".
        case toml::node_type::none: break;
    }
    return "value";
}

std::string wrong_type(const toml::node& node, std::string_view expected, std::string_view key_path) {
    return "invalid type: " + std::string(type_name(node)) + ", expected " + std::string(expected) + " for key `" +
           std::string(key_path) + "`" + place(node.source());
}

// There are three outcomes. An absent key gives an empty optional, not an error; a string gives
// its text; anything else gives a type error naming key_path, which callers build in dotted form.
std::expected<std::optional<std::string>, std::string> optional_string(const toml::table& table,
                                                                        std::string_view key,
                                                                        const std::string& key_path) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::nullopt;
    if (const auto* text = node->as_string()) return std::optional<std::string>(text->get());
    return std::unexpected(wrong_type(*node, "a string", key_path));
}

// Only client_id, client_secret and tenant are looked up, and any other key in the table is
// ignored. The fields are read in that order, so the first fault found is the one reported.
std::expected<OAuthClient, std::string> client_from_table(const toml::table& table, std::string_view name) {
    const std::string prefix = std::string(name) + ".";
    auto client_id = optional_string(table, "client_id", prefix + "client_id");
    if (!client_id) return std::unexpected(client_id.error());
    // client_id must be present. The error points at the table's own start, because there is no
    // node for the missing key.
    if (!*client_id) {
        return std::unexpected("missing field `client_id` in table `" + std::string(name) + "`" + place(table.source()));
    }
    auto client_secret = optional_string(table, "client_secret", prefix + "client_secret");
    if (!client_secret) return std::unexpected(client_secret.error());
    auto tenant = optional_string(table, "tenant", prefix + "tenant");
    if (!tenant) return std::unexpected(tenant.error());
    return OAuthClient{std::move(**client_id), std::move(*client_secret), std::move(*tenant)};
}

// A registration may also be written as ["client id", "client secret", "tenant"], one to three
// strings in that order.
std::expected<OAuthClient, std::string> client_from_array(const toml::array& array, std::string_view name) {
    // Length is checked before the elements, so [] and a four-element array fail here with their
    // length, e.g. "invalid length 4, ...".
    if (array.empty() || array.size() > 3) {
        return std::unexpected("invalid length " + std::to_string(array.size()) + ", expected one to three strings for key `" +
                               std::string(name) + "`" + place(array.source()));
    }
    // Slots beyond the array's length stay empty. ["id"] gives a client with no secret and no
    // tenant; ["id", "s"] gives one with a secret and no tenant.
    std::optional<std::string> fields[3];
    for (std::size_t i = 0; i < array.size(); ++i) {
        const auto* text = array[i].as_string();
        if (text == nullptr) {
            // Element errors name the key with its index, such as `microsoft[2]`.
            return std::unexpected(wrong_type(array[i], "a string", std::string(name) + "[" + std::to_string(i) + "]"));
        }
        fields[i] = text->get();
    }
    // fields[0] is set here because the array has at least one element and every element was a
    // string.
    return OAuthClient{std::move(*fields[0]), std::move(fields[1]), std::move(fields[2])};
}

// An absent provider key yields an empty optional, so a file may register either provider, both or
// neither. A table or an array is decoded; any other value is a type error that asks for a table.
std::expected<std::optional<OAuthClient>, std::string> client_entry(const toml::table& root, std::string_view name) {
    const toml::node* node = root.get(name);
    if (node == nullptr) return std::nullopt;
    std::expected<OAuthClient, std::string> client;
    if (const auto* table = node->as_table()) {
        client = client_from_table(*table, name);
    } else if (const auto* array = node->as_array()) {
        client = client_from_array(*array, name);
    } else {
        return std::unexpected(wrong_type(*node, "a table", name));
    }
    if (!client) return std::unexpected(client.error());
    return std::optional<OAuthClient>(std::move(*client));
}

// Optional fields are inserted only when set, so writing omits them rather than storing empty
// strings. Reading the result back gives them as absent again.
toml::table client_table(const OAuthClient& client) {
    toml::table table;
    table.insert("client_id", client.client_id);
    if (client.client_secret) table.insert("client_secret", *client.client_secret);
    if (client.tenant) table.insert("tenant", *client.tenant);
    return table;
}

}  // namespace

// The whole text is parsed first, and a syntax error is reported as the cleaned description plus
// its place, with no registration read. Then google is decoded before microsoft, so only the first
// faulty entry is reported.
std::expected<OAuthClients, std::string> parse_oauth_clients_toml(std::string_view text) {
    toml::parse_result parsed = toml::parse(text);
    if (!parsed) {
        const toml::parse_error& error = parsed.error();
        return std::unexpected(fault_kind(error.description()) + place(error.source()));
    }
    const toml::table& root = parsed.table();
    auto google = client_entry(root, "google");
    if (!google) return std::unexpected(google.error());
    auto microsoft = client_entry(root, "microsoft");
    if (!microsoft) return std::unexpected(microsoft.error());
    return OAuthClients{std::move(*google), std::move(*microsoft)};
}

std::string write_oauth_clients_toml(const OAuthClients& clients) {
    // Tables print in key order, which puts google before microsoft and client_id before
    // client_secret before tenant; strings stay basic strings in double quotes.
    toml::table root;
    if (clients.google) root.insert("google", client_table(*clients.google));
    if (clients.microsoft) root.insert("microsoft", client_table(*clients.microsoft));
    std::ostringstream out;
    // allow_unicode_strings lets non-ASCII characters in values be written as they are rather than
    // as escapes.
    out << toml::toml_formatter(root, toml::format_flags::allow_unicode_strings);
    std::string text = out.str();
    // A trailing newline is added when the formatter ends without one; an empty result stays
    // empty.
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
}

}  // namespace ombrelin::auth
