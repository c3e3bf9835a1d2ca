#include "mail_store/shared_store.hpp"

#include "store_log.hpp"

#include <mail_core/log.hpp>

#include <utility>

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

std::unique_ptr<SharedStore::ReaderLease> SharedStore::reader() const {
    if (state_->file.empty()) return nullptr;
    std::unique_lock guard(state_->readers_mutex);
    // While readers cannot be opened, waiting for one in use, or for another caller's attempt
    // that may fail as well, would only delay a read the lock can answer now.
    state_->reader_returned.wait(guard, [&] {
        return state_->readers_failing || !state_->idle_readers.empty() || state_->readers < max_readers;
    });
    if (!state_->idle_readers.empty()) {
        Connection reader = std::move(state_->idle_readers.back());
        state_->idle_readers.pop_back();
        return std::unique_ptr<ReaderLease>(new ReaderLease(*this, std::move(reader)));
    }
    if (state_->readers == max_readers) return nullptr;
    // Counted before it is opened, so that no other caller opens one too many meanwhile.
    ++state_->readers;
    guard.unlock();
    auto opened = Connection::open_reader(state_->file);
    guard.lock();
    if (!opened) {
        --state_->readers;
        const bool spell_begins = !std::exchange(state_->readers_failing, true);
        state_->reader_returned.notify_all();
        guard.unlock();
        // The file and its journal are as usable through the lock: the callers go that way, and
        // the next one tries again, as what stood in the way (a file briefly moved, too many
        // open files) may pass.
        if (spell_begins) {
            core::log_warn(store_log_target,
                           "a read-only store connection could not be opened; reads take the store lock: " +
                               display_text(opened.error()),
                           {{"file", state_->file}});
        }
        return nullptr;
    }
    state_->readers_failing = false;
    guard.unlock();
    return std::unique_ptr<ReaderLease>(new ReaderLease(*this, std::move(*opened)));
}

void SharedStore::give_back(Connection reader, bool faulted) const {
    std::lock_guard guard(state_->readers_mutex);
    if (faulted) {
        --state_->readers;
    } else {
        state_->idle_readers.push_back(std::move(reader));
    }
    state_->reader_returned.notify_one();
}

}  // namespace ombrelin::store
