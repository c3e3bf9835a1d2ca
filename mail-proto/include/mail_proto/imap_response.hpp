#pragma once
// One server response of the IMAP protocol, as the response parser delivers it.

#include <mail_core/fetched_header.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ombrelin::proto::imap {

// A bracketed response code such as [UIDVALIDITY 3857529045] or [CLOSED].
struct ResponseCode {
    std::string name;                 // the atom, upper-cased: "UIDVALIDITY", "PERMANENTFLAGS", ...
    std::string text;                 // everything between the brackets, as sent
    std::optional<std::uint64_t> number;  // UIDNEXT, UIDVALIDITY, UNSEEN, HIGHESTMODSEQ
    std::vector<std::string> list;    // PERMANENTFLAGS flags, CAPABILITY atoms
};

enum class Status { Ok, No, Bad, Preauth, Bye };

// OK, NO, BAD, PREAUTH or BYE; tagged (completion of a command) or untagged.
struct StatusResponse {
    std::string tag;  // empty when untagged
    Status status = Status::Ok;
    std::optional<ResponseCode> code;
    std::optional<std::string> text;
};

struct Continuation {
    std::string text;  // after "+ ", possibly empty
};

struct Capabilities {
    std::vector<std::string> atoms;  // as sent
};

// A LIST name attribute; the ones the client knows by name, and the rest with their text.
struct NameAttribute {
    enum class Kind { Noinferiors, Noselect, Marked, Unmarked, All, Archive, Drafts, Flagged, Junk, Sent, Trash, Extension };
    Kind kind = Kind::Extension;
    std::string text;  // as sent
    friend bool operator==(const NameAttribute&, const NameAttribute&) = default;
};

struct ListEntry {
    std::vector<NameAttribute> attributes;
    std::optional<std::string> delimiter;  // none when the server sent NIL
    std::string name;                      // as sent (still modified UTF-7)
};

struct FlagsData {
    std::vector<std::string> flags;
};

struct Exists {
    std::uint32_t count = 0;
};
struct Recent {
    std::uint32_t count = 0;
};
struct Expunge {
    std::uint32_t sequence = 0;
};

struct SearchData {
    std::vector<std::uint32_t> numbers;
    std::optional<std::uint64_t> modseq;
};

struct FetchData {
    std::uint32_t sequence = 0;
    std::optional<std::uint32_t> uid;
    // The flags of every FLAGS item, in order; none when the response has no FLAGS item (an
    // empty list is the server saying the message has no flags).
    std::optional<std::vector<std::string>> flags;
    std::optional<std::uint32_t> size;
    std::optional<core::OffsetDateTime> internal_date;  // with the zone offset the server wrote
    std::optional<std::string> header;  // BODY[HEADER] or RFC822.HEADER
    std::optional<std::string> body;    // BODY[] or RFC822
    std::optional<std::uint64_t> modseq;
};

// A response the client has no use for (STATUS, ENABLED, NAMESPACE, ID, ...), skipped whole.
struct Unknown {
    std::string keyword;
};

using Response = std::variant<StatusResponse, Continuation, Capabilities, ListEntry, FlagsData, Exists, Recent,
                              Expunge, SearchData, FetchData, Unknown>;

}  // namespace ombrelin::proto::imap
