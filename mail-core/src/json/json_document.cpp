// The JsonNode tree of an already parsed document. Such a document keeps object members in
// ascending name order, each name once, and has no places in a text.

#include "mail_core/json_reader.hpp"

#include "mail_core/unicode.hpp"

#include <nlohmann/json.hpp>

namespace ombrelin::core {

namespace {

// Returns the text unchanged when it is valid UTF-8 and the to_valid_utf8 form otherwise, so every
// string value and member name in the tree passes this check.
std::string valid_text(const std::string& text) { return is_valid_utf8(text) ? text : to_valid_utf8(text); }

// Recursively copies one nlohmann value into a JsonNode; depth counts the arrays and objects above
// the value, starting at 0 for the root, and the first failing child is returned as the whole
// result.
JsonResult<JsonNode> convert(const nlohmann::json& value, std::size_t depth) {
    using Type = nlohmann::json::value_t;
    JsonNode node;
    switch (value.type()) {
        case Type::boolean:
            node.kind = JsonKind::boolean;
            node.boolean = value.get<bool>();
            break;
        case Type::number_integer: {
            const auto number = value.get<std::int64_t>();
            node.kind = JsonKind::integer;
            // Stores the sign and the unsigned magnitude separately; 0 minus the unsigned cast
            // gives the magnitude without signed overflow, so -5 becomes magnitude 5 and INT64_MIN
            // becomes 2^63.
            node.negative = number < 0;
            node.magnitude =
                node.negative ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
            break;
        }
        case Type::number_unsigned:
            node.kind = JsonKind::integer;
            node.magnitude = value.get<std::uint64_t>();
            break;
        case Type::number_float:
            node.kind = JsonKind::floating;
            node.floating = value.get<double>();
            break;
        case Type::string:
            node.kind = JsonKind::string;
            node.text = valid_text(value.get_ref<const std::string&>());
            break;
        case Type::array:
            // The container is refused before any element is converted, so nesting deeper than
            // json_max_depth fails as soon as the limit is reached.
            if (depth >= json_max_depth) return JsonReadContext::for_document().fail(node, "recursion limit exceeded");
            node.kind = JsonKind::array;
            for (const auto& element : value) {
                auto child = convert(element, depth + 1);
                if (!child) return child;
                node.elements.push_back(std::move(*child));
            }
            break;
        case Type::object:
            if (depth >= json_max_depth) return JsonReadContext::for_document().fail(node, "recursion limit exceeded");
            node.kind = JsonKind::object;
            for (const auto& [name, member] : value.items()) {
                auto child = convert(member, depth + 1);
                if (!child) return child;
                // The name position is 0 because a document carries no text, and members keep the
                // order that items() yields.
                node.members.push_back(JsonMember{valid_text(name), 0, std::move(*child)});
            }
            break;
        default: break;  // null, and the binary and discarded values that no JSON text holds
    }
    return node;
}

}  // namespace

// The root is converted at depth 0.
JsonResult<JsonNode> json_node_from_document(const nlohmann::json& value) { return convert(value, 0); }

}  // namespace ombrelin::core
