/*
 * Builds a synthetic mail store for write-path benchmarks and makes batches of new headers to
 * write into it. A seeded splitmix64 generator drives every random choice, so the same StoreShape
 * repeats the same accounts, folders, threads and messages. generate_store writes accounts,
 * folders, threads, messages and full-text rows in one transaction. describe then reads back
 * account ids, each folder's next UID and the stored message ids into a GeneratedStore.
 * new_headers uses that description to make one folder's batch, and cached_store builds the
 * database file once and reuses it on later runs.
 */
#include "write_path_generator.hpp"

#include "mail_store/migrate.hpp"
#include "mail_store/sql.hpp"
#include "mail_store/transaction.hpp"

#include "mail_core/account.hpp"
#include "mail_core/date_time.hpp"
#include "mail_core/folder_role.hpp"
#include "mail_core/subject.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace ombrelin::store::bench {

namespace {

using namespace std::chrono;

// splitmix64: small, fast and the same on every platform (unlike the standard distributions).
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Reduces with modulo, so bound must be non-zero; below(5) yields 0 to 4.
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
    // True when below(100) lands in 0..percent-1, so chance(20) holds on about one call in five.
    bool chance(unsigned percent) { return below(100) < percent; }
    template <class T, std::size_t N>
    const T& pick(const std::array<T, N>& items) {
        return items[below(N)];
    }

private:
    // The whole generator state; each next() advances it once, so the order of calls fixes every
    // later value.
    std::uint64_t state_;
};

constexpr std::array<std::string_view, 40> words{
    "Angebot",  "Rechnung", "Termin",   "Projekt",  "Besprechung", "Update",   "Frage",     "Bericht",
    "Entwurf",  "Vertrag",  "Urlaub",   "Planung",  "Budget",      "Release",  "Kunde",     "Lieferung",
    "meeting",  "invoice",  "review",   "draft",    "schedule",    "report",   "quarterly", "roadmap",
    "Feedback", "Abstimmung", "Protokoll", "Freigabe", "Workshop",  "Team",     "Sommerfest", "Server",
    "Umzug",    "Bestellung", "Anfrage",  "Zugang",   "Passwort",   "Newsletter", "Einladung", "Statistik"};
constexpr std::array<std::string_view, 24> first_names{
    "Anna", "Bert", "Carla", "David", "Emma", "Felix", "Greta", "Hannes", "Ida", "Jonas", "Klara", "Lukas",
    "Mia",  "Noah", "Olga",  "Paul",  "Ruth", "Simon", "Tina",  "Uwe",    "Vera", "Willi", "Xenia", "Yusuf"};
constexpr std::array<std::string_view, 20> last_names{
    "Berg",   "Schmidt", "Müller", "Weber",  "Wagner", "Becker", "Hoffmann", "Schäfer", "Koch",  "Richter",
    "Klein",  "Wolf",    "Neumann", "Braun", "Krüger", "Hartmann", "Lange",  "Werner",  "Krause", "Meier"};
constexpr std::array<std::string_view, 8> domains{"example.org", "web.de",     "gmx.net",   "firma.example",
                                                  "mail.example", "verein.example", "uni.example", "shop.example"};
// The first eight folders of each account get these paths and roles in this order; later folders
// become Projekte/P<index> with role other.
constexpr std::array<std::pair<std::string_view, core::FolderRole>, 8> named_folders{{
    {"INBOX", core::FolderRole::inbox},
    {"Sent", core::FolderRole::sent},
    {"Drafts", core::FolderRole::drafts},
    {"Archive", core::FolderRole::archive},
    {"Trash", core::FolderRole::trash},
    {"Junk", core::FolderRole::junk},
    {"Newsletter", core::FolderRole::other},
    {"Rechnungen", core::FolderRole::other},
}};

core::Address contact(Random& random) {
    const auto first = random.pick(first_names);
    const auto last = random.pick(last_names);
    std::string email(first);
    email += '.';
    email += last;
    email += std::to_string(random.below(50));
    email += '@';
    email += random.pick(domains);
    std::optional<std::string> name;
    if (!random.chance(20)) name = std::string(first) + " " + std::string(last);
    return {std::move(name), std::move(email)};
}

std::string subject(Random& random) {
    std::string text;
    // 2 + below(5) gives two to six words.
    const std::size_t count = 2 + random.below(5);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ' ';
        text += random.pick(words);
    }
    return text;
}

std::vector<core::Address> addresses(Random& random, std::size_t most) {
    std::vector<core::Address> list;
    // below(most + 1) makes the count run from zero to most inclusive, so a list may be empty.
    const std::size_t count = random.below(most + 1);
    for (std::size_t i = 0; i < count; ++i) list.push_back(contact(random));
    return list;
}

MessageFlags flags(Random& random) {
    MessageFlags made;
    // Independent rolls: about 90% seen, 5% flagged and 15% answered.
    made.seen = random.chance(90);
    made.flagged = random.chance(5);
    made.answered = random.chance(15);
    return made;
}

std::string date_text(sys_seconds time) {
    // Whole seconds only; the sub-second part is always zero.
    return core::format_utc_time(core::UtcTime{time.time_since_epoch().count(), 0});
}

template <class T>
void check(const std::expected<T, StoreError>& result, const char* what) {
    // Turns a store error into an exception labelled with the step, so generation stops instead of
    // going on with partial data.
    if (!result) throw std::runtime_error(std::string(what) + ": " + display_text(result.error()));
}

// A message of a conversation: the parent's references plus the parent, the last ten kept.
void answer(HeaderRecord& reply, const std::string& parent_id, std::vector<std::string> parent_references) {
    parent_references.push_back(parent_id);
    // Keeps the newest ten: a parent with ten references plus its own id makes eleven, and the
    // oldest one is dropped.
    if (parent_references.size() > 10) {
        parent_references.erase(parent_references.begin(),
                                parent_references.end() - 10);
    }
    reply.in_reply_to = parent_id;
    reply.references = std::move(parent_references);
}

// What generation remembers of each message of an account so a later reply can thread onto it;
// subject holds the normalized form.
struct Stored {
    std::string message_id;
    std::vector<std::string> references;
    std::int64_t thread = 0;
    std::string subject;
};

// Reads everything back from the database rather than from generation state, so it also describes
// a cached file opened on a later run.
GeneratedStore describe(Connection& connection) {
    GeneratedStore store;
    auto accounts = connection.prepare("SELECT id FROM accounts ORDER BY sort_order");
    check(accounts, "accounts");
    check(for_each_row(*accounts, [&](Row& row) -> std::expected<void, StoreError> {
              store.accounts.push_back(core::parse_uuid(row.text(0)).value());
              // One empty id list per account keeps message_ids indexed like accounts.
              store.message_ids.emplace_back();
              return {};
          }),
          "accounts");
    // The next UID is the highest stored UID plus one; LEFT JOIN and COALESCE give 1 for a folder
    // with no messages.
    auto folders = connection.prepare(
        "SELECT f.id, f.account_id, COALESCE(MAX(m.uid), 0) + 1 FROM folders f LEFT JOIN messages m ON m.folder_id = f.id "
        "GROUP BY f.id ORDER BY f.id");
    check(folders, "folders");
    check(for_each_row(*folders, [&](Row& row) -> std::expected<void, StoreError> {
              // value() throws when the stored account id does not parse.
              store.folders.push_back({core::parse_uuid(row.text(1)).value(), row.int64(0), row.uint32(2)});
              return {};
          }),
          "folders");
    for (std::size_t account = 0; account < store.accounts.size(); ++account) {
        // Message ids in insertion order, skipping rows without one.
        auto ids = bound_statement(connection, Prepare::once,
                                   "SELECT message_id FROM messages WHERE account_id = ?1 AND message_id IS NOT NULL "
                                   "ORDER BY id",
                                   core::to_string(store.accounts[account]));
        check(ids, "message ids");
        check(for_each_row(*ids, [&](Row& row) -> std::expected<void, StoreError> {
                  store.message_ids[account].push_back(row.text(0));
                  return {};
              }),
              "message ids");
    }
    return store;
}

}  // namespace

GeneratedStore generate_store(Connection& connection, const StoreShape& shape) {
    Random random(shape.seed);
    std::vector<core::AccountId> accounts;
    std::vector<std::pair<std::size_t, std::int64_t>> folders;  // account, folder id
    auto written = in_transaction(connection, [&]() -> std::expected<void, StoreError> {
        for (std::uint32_t a = 0; a < shape.accounts; ++a) {
            core::Uuid id;
            // Account ids come from the generator, so they repeat with the seed.
            for (auto& byte : id.bytes) byte = static_cast<std::uint8_t>(random.next());
            accounts.push_back(id);
            const std::string email = "konto" + std::to_string(a) + "@example.org";
            if (auto done = execute(connection, Prepare::once,
                                    "INSERT INTO accounts (id, provider, email, username, auth, imap_json, smtp_json, "
                                    "sort_order) VALUES (?1, 'custom', ?2, ?2, 'password', ?3, ?4, ?5)",
                                    core::to_string(id), email,
                                    core::write_server_config_json({"imap.example.org", 993, core::Security::tls}),
                                    core::write_server_config_json({"smtp.example.org", 465, core::Security::tls}), a);
                !done) {
                return done;
            }
        }
        for (std::uint32_t f = 0; f < shape.folders; ++f) {
            // Folders go round-robin over accounts: with 2 accounts and 5 folders, f = 0..4 gives
            // accounts 0,1,0,1,0 and indexes 0,0,1,1,2, so each account's first folder is INBOX
            // and folders[0] is account 0's INBOX.
            const std::size_t account = f % shape.accounts;
            const std::size_t index = f / shape.accounts;
            const auto [path, role] = index < named_folders.size()
                                          ? std::pair{std::string(named_folders[index].first), named_folders[index].second}
                                          : std::pair{"Projekte/P" + std::to_string(index), core::FolderRole::other};
            auto id = query_int64(connection, Prepare::once,
                                  "INSERT INTO folders (account_id, path, name, role, uidvalidity, uidnext) "
                                  "VALUES (?1, ?2, ?2, ?3, 1, 1) RETURNING id",
                                  core::to_string(accounts[account]), path, core::to_string(role));
            if (!id) return std::unexpected(std::move(id.error()));
            folders.emplace_back(account, *id);
        }

        // Which folder each message goes to: the first account's inbox takes the largest share.
        std::vector<std::size_t> placement(shape.messages);
        for (std::uint32_t i = 0; i < shape.messages; ++i) {
            // The first largest_folder slots go to folder index 0, account 0's INBOX; every other
            // slot goes to one of the remaining folders at random.
            placement[i] = i < shape.largest_folder ? 0 : 1 + random.below(folders.size() - 1);
        }
        // Fisher–Yates shuffle, so the inbox messages are spread over the whole timeline instead
        // of coming first.
        for (std::size_t i = placement.size(); i > 1; --i) std::swap(placement[i - 1], placement[random.below(i)]);

        std::vector<std::vector<Stored>> recent(accounts.size());
        // Per folder index, starting at 1, so each folder's UIDs run 1, 2, 3 in generation order.
        std::vector<std::uint32_t> next_uid(folders.size(), 1);
        auto date = sys_seconds(sys_days(2019y / 1 / 1));
        for (std::uint32_t i = 0; i < shape.messages; ++i) {
            const auto [account, folder] = folders[placement[i]];
            // Each message is 1 to 1500 seconds after the previous one, so dates strictly
            // increase.
            date += seconds(1 + random.below(1500));
            HeaderRecord record;
            record.account_id = accounts[account];
            record.folder_id = folder;
            record.uid = next_uid[placement[i]]++;
            // The loop index makes every generated id unique.
            record.message_id = "m" + std::to_string(i) + "." + std::to_string(random.next() % 1000000) + "@" +
                                std::string(random.pick(domains));
            record.from = contact(random);
            record.to = addresses(random, 3);
            // Guarantees at least one To address even when the draw gives none.
            if (record.to.empty()) record.to.push_back(contact(random));
            record.cc = addresses(random, 2);
            record.date = date;
            record.flags = flags(random);
            // Sizes run from 2000 to 201999 bytes.
            record.size = static_cast<std::uint32_t>(2000 + random.below(200000));

            auto& history = recent[account];
            std::int64_t thread = 0;
            // About 45% of messages answer one of the account's last 3000 messages and join its
            // thread; the rest open a new thread row under their normalized subject.
            if (!history.empty() && random.chance(45)) {
                // With ten stored messages, below(10) steps 0 to 9 back from the newest.
                const Stored& parent = history[history.size() - 1 - random.below(std::min<std::size_t>(history.size(), 3000))];
                answer(record, parent.message_id, parent.references);
                // The parent's subject is already normalized, so replies carry a single "Re: "
                // prefix.
                record.subject = "Re: " + parent.subject;
                thread = parent.thread;
            } else {
                record.subject = subject(random);
                auto id = query_int64(connection, Prepare::cached,
                                      "INSERT INTO threads (account_id, subject) VALUES (?1, ?2) RETURNING id",
                                      core::to_string(record.account_id), core::normalize_subject(record.subject));
                if (!id) return std::unexpected(std::move(id.error()));
                thread = *id;
            }
            // The snippet is left empty, and has_attachments is set on about 20% of messages.
            auto id = query_int64(
                connection, Prepare::cached,
                "INSERT INTO messages (account_id, folder_id, thread_id, uid, message_id, in_reply_to, references_json, "
                "subject, from_name, from_email, to_json, cc_json, date, snippet, flags, has_attachments, size) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, '', ?14, ?15, ?16) RETURNING id",
                core::to_string(record.account_id), record.folder_id, thread, record.uid, record.message_id,
                record.in_reply_to, core::write_string_list_json(record.references), record.subject, record.from->name,
                record.from->email, core::write_address_list_json(record.to), core::write_address_list_json(record.cc),
                date_text(date), record.flags.bits(), random.chance(20), record.size);
            if (!id) return std::unexpected(std::move(id.error()));
            std::string recipients;
            // Recipients are the formatted To then Cc addresses, joined by single spaces.
            for (const auto& list : {record.to, record.cc}) {
                for (const auto& address : list) recipients += (recipients.empty() ? "" : " ") + core::fmt_address(address);
            }
            // Uses the message row id as the full-text rowid, linking the index row to its
            // message; the body column stays empty.
            if (auto done = execute(connection, Prepare::cached,
                                    "INSERT INTO messages_fts (rowid, subject, sender, recipients, body) "
                                    "VALUES (?1, ?2, ?3, ?4, '')",
                                    *id, record.subject, core::fmt_address(*record.from), recipients);
                !done) {
                return done;
            }
            // Only committed messages enter the history, so replies always point at stored ids.
            history.push_back({*record.message_id, record.references, thread, std::string(core::normalize_subject(record.subject))});
        }
        return {};
    });
    check(written, "generating the store");
    // Runs after the transaction has committed, so it sees the complete store.
    return describe(connection);
}

std::vector<HeaderRecord> new_headers(const GeneratedStore& store, std::size_t folder, std::uint32_t count,
                                      std::uint64_t seed) {
    Random random(seed);
    // folder indexes store.folders; at() throws when it is out of range.
    const GeneratedFolder& target = store.folders.at(folder);
    const auto account = static_cast<std::size_t>(
        std::find(store.accounts.begin(), store.accounts.end(), target.account) - store.accounts.begin());
    const auto& stored_ids = store.message_ids.at(account);

    std::vector<HeaderRecord> batch;
    std::vector<std::size_t> early_replies;
    auto date = sys_seconds(sys_days(2026y / 1 / 1));
    for (std::uint32_t i = 0; i < count; ++i) {
        HeaderRecord record;
        record.account_id = target.account;
        record.folder_id = target.id;
        // UIDs continue consecutively from the folder's next UID.
        record.uid = target.next_uid + i;
        // Seed and index in the id keep batches made with different seeds from colliding with each
        // other.
        record.message_id = "new" + std::to_string(seed) + "." + std::to_string(i) + "@example.org";
        record.from = contact(random);
        record.to = {contact(random)};
        record.cc = addresses(random, 2);
        record.date = (date += seconds(1 + random.below(600)));
        record.flags = flags(random);
        record.size = static_cast<std::uint32_t>(2000 + random.below(100000));
        // 0..34 answers a stored message, 35..79 continues this batch, the rest start new
        // conversations; a low roll with no stored ids falls through to the second branch, so kind
        // 20 continues the batch when stored_ids is empty.
        const std::size_t kind = random.below(100);
        if (kind < 35 && !stored_ids.empty()) {  // answers a stored message
            // Passing empty references leaves the parent's id as the only reference, and the
            // subject is drawn fresh rather than copied.
            answer(record, stored_ids[random.below(stored_ids.size())], {});
            record.subject = "Re: " + subject(random);
        } else if (kind < 80 && !batch.empty()) {  // continues a conversation of this batch
            // The parent is one of the last 50 records of the batch.
            const HeaderRecord& parent = batch[batch.size() - 1 - random.below(std::min<std::size_t>(batch.size(), 50))];
            answer(record, *parent.message_id, parent.references);
            record.subject = "Re: " + parent.subject;
            // batch.size() is the index this record gets once pushed below.
            if (random.chance(15)) early_replies.push_back(batch.size());
        } else {
            record.subject = subject(random);
        }
        batch.push_back(std::move(record));
    }
    // Some replies arrive before the message they answer.
    for (const std::size_t reply : early_replies) {
        // Finds the parent's current position by message id, since earlier swaps may have moved
        // it.
        const auto parent = std::find_if(batch.begin(), batch.end(), [&](const HeaderRecord& header) {
            return header.message_id == batch[reply].in_reply_to;
        });
        // The parent always sits before its reply, so the swap puts the reply first: parent at 3
        // and reply at 7 leave the reply at 3 and the parent at 7.
        if (parent != batch.end()) std::swap(*parent, batch[reply]);
    }
    return batch;
}

GeneratedStore cached_store(const std::filesystem::path& cache, const StoreShape& shape) {
    if (!std::filesystem::exists(cache)) {
        std::filesystem::create_directories(cache.parent_path());
        // Built under a separate name so an interrupted build never leaves a half-written file at
        // the cache path.
        const auto building = std::filesystem::path(cache).concat(".building");
        // Removes the leftover of an earlier interrupted build.
        std::filesystem::remove(building);
        {
            auto connection = open_store(building);
            check(connection, "open_store");
            generate_store(*connection, shape);
            // Truncating the write-ahead log moves all data into the main file before it is
            // renamed.
            check(connection->exec("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
        }
        // The inner block has already closed the connection, so the finished file is renamed as a
        // whole.
        std::filesystem::rename(building, cache);
    }
    auto connection = Connection::open(cache);
    check(connection, "open");
    // Every call, fresh build or reuse, describes the file as it is stored.
    return describe(*connection);
}

}  // namespace ombrelin::store::bench
