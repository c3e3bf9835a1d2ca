/*
 * Reads and writes Scope as a JSON object tagged by its "kind" member. unified and flagged have no
 * other members. folder and tag store their id under a member named like the kind. Each reader
 * variant maps its record to the matching Scope factory, and the writer adds the id member only
 * for the two kinds that have one.
 */
#include "mail_core/scope.hpp"

#include "mail_core/json_record.hpp"

namespace ombrelin::core {

namespace {

// An empty record for the variants that hold nothing but their tag.
struct NoFields {};

struct Id {
    std::int64_t value = 0;
};

}  // namespace

JsonResult<Scope> JsonRead<Scope>::read(const JsonNode& node, const JsonReadContext& context) {
    // Built on the first call and then reused. Each variant pairs a tag value with a record reader
    // and a function that turns the record into a Scope.
    static const auto reader =
        TaggedReader<Scope>("kind", "internally tagged enum Scope")
            .variant("unified", RecordReader<NoFields>("struct variant Scope::Unified"),
                     [](NoFields) { return Scope::unified(); })
            .variant("flagged", RecordReader<NoFields>("struct variant Scope::Flagged"),
                     [](NoFields) { return Scope::flagged(); })
            .variant("folder", RecordReader<Id>("struct variant Scope::Folder").field("folder", &Id::value),
                     [](Id id) { return Scope::folder(id.value); })
            .variant("tag", RecordReader<Id>("struct variant Scope::Tag").field("tag", &Id::value),
                     [](Id id) { return Scope::tag(id.value); });
    return reader.read(node, context);
}

void JsonWrite<Scope>::write(JsonWriter& writer, const Scope& scope) {
    writer.begin_object().member("kind", scope.kind);
    // For example, a folder scope with id 7 gets a "folder" member with value 7. unified and
    // flagged get only "kind".
    if (scope.kind == Scope::Kind::folder) writer.member("folder", scope.id);
    if (scope.kind == Scope::Kind::tag) writer.member("tag", scope.id);
    writer.end_object();
}

}  // namespace ombrelin::core
