#include "mail_store/shared_store.hpp"

namespace ombrelin::store {

void SharedStore::run_due_checkpoint() const {
    std::string file;
    {
        auto held = hold();
        if (!held || !held->connection().take_due_checkpoint()) return;
        file = held->connection().file_name();
        if (file.empty()) {
            held->connection().checkpoint();
            return;
        }
    }
    std::lock_guard guard(state_->checkpoint_mutex);
    if (!state_->checkpointer) {
        auto opened = Connection::open(file);
        if (!opened) {
            // Nothing lost: the journal is written back in a hold of the lock, as before.
            if (auto held = hold()) held->connection().checkpoint();
            return;
        }
        state_->checkpointer.emplace(std::move(*opened));
    }
    state_->checkpointer->checkpoint();
}

}  // namespace ombrelin::store
