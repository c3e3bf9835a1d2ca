// The user's tags: listing, creating and renaming them touch the store alone; tagging messages
// and deleting a tag also queue the keyword changes for the servers.

#include "command_support.hpp"
#include "registration.hpp"

#include <mail_store/access.hpp>
#include <mail_sync/engine.hpp>

namespace ombrelin::app {

namespace {

Answer<std::vector<store::Tag>> tags(AppState& state) {
    auto all = store::with_cache_tags_with_counts(state.engine->store());
    if (!all) return failure(all.error());
    return std::move(*all);
}

Answer<store::Tag> create_tag(AppState& state, std::string name, std::optional<std::string> color) {
    auto tag = store::with_cache_insert_tag(state.engine->store(), name, color);
    if (!tag) return failure(tag.error());
    return std::move(*tag);
}

Answer<store::Tag> update_tag(AppState& state, std::int64_t id, std::string name, std::string color) {
    auto tag = store::with_cache_edit_tag(state.engine->store(), id, name, color);
    if (!tag) return failure(tag.error());
    return std::move(*tag);
}

}  // namespace

void register_tag_commands(CommandHandlers& handlers) {
    handlers.set<command::Tags>(tags);
    handlers.set<command::CreateTag>(create_tag);
    handlers.set<command::UpdateTag>(update_tag);
}

}  // namespace ombrelin::app
