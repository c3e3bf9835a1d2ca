// The user's tags: listing, creating and renaming them touch the store alone; tagging messages
// and deleting a tag also queue the keyword changes for the servers.

#include "command_support.hpp"
#include "registration.hpp"

#include <mail_store/access.hpp>
#include <mail_sync/engine.hpp>
#include <mail_sync/queueing.hpp>
#include <mail_sync/tag_removal.hpp>

namespace ombrelin::app {

namespace {

namespace asio = boost::asio;

// Each tag comes with its count from one store call; a store error is passed on unchanged as the
// failure.
Answer<std::vector<store::Tag>> tags(AppState& state) {
    auto all = store::with_cache_tags_with_counts(state.engine->store());
    if (!all) return failure(all.error());
    return std::move(*all);
}

// The store creates the tag and returns it as stored; the color may be absent here, while
// update_tag always takes one.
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

// queue_keyword sets all given messages to one state, adding the tag when on and removing it when
// off, and queues the keyword change; a success carries no value.
asio::awaitable<Answer<void>> set_tag(std::shared_ptr<AppState> state, std::vector<std::int64_t> ids, std::int64_t tag,
                                      bool on) {
    if (auto done = sync::queue_keyword(state->engine, ids, tag, on); !done) co_return failure(done.error());
    co_return Answer<void>();
}

// The tag is deleted through remove_tag, not a store call alone, so the keyword removal is queued
// for the servers as well.
asio::awaitable<Answer<void>> delete_tag(std::shared_ptr<AppState> state, std::int64_t id) {
    if (auto done = sync::remove_tag(state->engine, id); !done) co_return failure(done.error());
    co_return Answer<void>();
}

}  // namespace

void register_tag_commands(CommandHandlers& handlers) {
    handlers.set<command::Tags>(tags);
    handlers.set<command::CreateTag>(create_tag);
    handlers.set<command::UpdateTag>(update_tag);
    handlers.set<command::SetTag>(set_tag);
    handlers.set<command::DeleteTag>(delete_tag);
}

}  // namespace ombrelin::app
