/*
 * Builds a benchmark mail database once per message count and reuses it on later runs.
 * generated_store asks is_current whether the file's settings row holds the current generator
 * stamp for the requested total. If it does not, create deletes the file and fills it in one
 * transaction from a Generator with a fixed seed, writing the stamp last. Otherwise the same ids
 * are read back by the fixed account ids and the tag and folder names. The stamp commits together
 * with the data, so a file whose generation never committed has no stamp and is generated again.
 */
#include "store_generator.hpp"

#include "mail_store/migrate.hpp"
#include "mail_store/sql.hpp"
#include "mail_store/transaction.hpp"

#include "mail_core/account.hpp"
#include "mail_core/date_time.hpp"

#include "mail_render/preview.hpp"

#include <array>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace ombrelin::store::bench {

namespace {

// Part of the settings stamp; if create changes what it writes without raising this, is_current
// keeps accepting files in the old layout.
constexpr int generator_version = 2;

// Unwraps a store result or throws runtime_error prefixed with the step name, so any failed
// statement aborts the whole generation; for void results it only checks.
template <class T>
T ok(std::expected<T, StoreError> result, const char* what) {
    if (!result) throw std::runtime_error(std::string(what) + ": " + display_text(result.error()));
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

const std::array<const char*, 48> vocabulary{
    "Bericht", "Projekt", "Köln",     "München",  "Grüße",   "Änderung", "Übersicht", "Straße",  "für",     "über",
    "Rechnung", "Angebot", "Termin",  "Besprechung", "Frühling", "Zusammenfassung", "meeting", "report", "invoice",
    "schedule", "résumé",  "café",    "naïve",    "déjà",    "budget",   "deadline", "review",  "draft",   "update",
    "Protokoll", "Anhang", "Kunde",   "Lieferung", "Prüfung", "Qualität", "weekly",  "quarter", "release", "Büro",
    "Mitarbeiter", "Zeitplan", "Fußball", "Öffnungszeiten", "Bestätigung", "Ergebnis", "Entwurf", "Vertrag", "Team"};

const std::array<const char*, 24> given_names{"Anna", "Jörg", "Müge", "Lena", "Paul", "Sören", "Zoë", "Max",
                                              "Clara", "Jürgen", "Émile", "Sophie", "Tom", "Björn", "Ines", "Ralf",
                                              "Hannah", "Felix", "Chloé", "Lars", "Mia", "Noah", "Ömer", "Ute"};
const std::array<const char*, 16> surnames{"Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer",
                                           "Wagner", "Becker", "Schulz", "Hoffmann", "Koch", "Bauer",
                                           "Richter", "Klein", "Wolf", "Schröder"};

// The shares of account_one sum to 159,300 and those of account_two to 40,300, together 199,600,
// so a total of 200,000 yields slightly fewer messages than requested, and each folder's count is
// rounded down on its own.
struct FolderPlan {
    const char* path;
    const char* role;
    std::uint32_t share;  // messages per 200,000
};

// Account one: the big inbox and the usual folders; account two: a smaller mailbox.
const std::vector<FolderPlan> account_one{
    {"INBOX", "inbox", 100000}, {"Sent", "sent", 12000},      {"Archive", "archive", 20000},
    {"Trash", "trash", 3000},   {"Junk", "junk", 1500},       {"Drafts", "drafts", 300},
    {"Kunden", "other", 5000},  {"Kunden/2023", "other", 3000}, {"Projekte", "other", 4000},
    {"Rechnungen", "other", 2500}, {"Reisen", "other", 800},  {"Newsletter", "other", 6000},
    {"Familie", "other", 1200},
};
const std::vector<FolderPlan> account_two{
    {"INBOX", "inbox", 25000},  {"Sent", "sent", 5000},       {"Archive", "archive", 4000},
    {"Trash", "trash", 1000},   {"Junk", "junk", 700},        {"Drafts", "drafts", 100},
    {"Verein", "other", 1500},  {"Arbeit", "other", 1200},    {"Urlaub", "other", 500},
    {"Alt", "other", 600},      {"Alt/2019", "other", 400},   {"Steuer", "other", 300},
};

// A single fixed-seed engine drives every draw in create in a fixed order, so adding or reordering
// any draw changes all data generated after it.
struct Generator {
    Connection& connection;
    std::mt19937_64 random{20240501};

    // Reduces the engine output to [0, n) by modulo; n must be nonzero.
    std::uint64_t below(std::uint64_t n) { return random() % n; }
    // True with probability p; p at or below 0 is never true and p at or above 1 always is.
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; }

    std::string words(int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            if (i > 0) text += ' ';
            text += vocabulary[below(vocabulary.size())];
        }
        return text;
    }
    // The given name comes from n mod 24 and the surname from (n / 24) mod 16, giving 384
    // combinations; n = 25 gives given_names[1] and surnames[1].
    std::string person_name(std::uint64_t n) {
        return std::string(given_names[n % given_names.size()]) + " " + surnames[(n / 24) % surnames.size()];
    }
    // The local part contains n, so each person number gets a distinct address; the domain digit
    // is n mod 7.
    std::string person_email(std::uint64_t n) { return "person" + std::to_string(n) + "@example" + std::to_string(n % 7) + ".de"; }

    // Whole seconds only, with a zero sub-second part.
    std::string date_text(std::int64_t seconds) { return core::format_utc_time(core::UtcTime{seconds, 0}); }
};

// Fills out.accounts, big_inbox, big_tag and small_tag as it inserts the rows.
void create(const std::filesystem::path& path, std::uint32_t total, GeneratedStore& out) {
    // Any existing file is deleted so that open_store starts from an empty store; a missing file
    // is not an error here.
    std::filesystem::remove(path);
    Connection connection = ok(open_store(path), "open");
    Generator g{connection};
    // One explicit transaction around every insert keeps generation fast and makes the stamp
    // commit atomically with the data.
    ok(connection.exec("BEGIN"), "begin");

    const std::array<const char*, 2> ids{"0f8fad5b-d9cb-469f-a165-70867728950e", "7c9e6679-7425-40de-944b-e07fc1f90ae7"};
    const std::array<const char*, 2> emails{"anna@example.org", "bert@example.net"};
    // Both accounts share the same server JSON; sort_order is the account index.
    for (std::size_t a = 0; a < 2; ++a) {
        ok(execute(connection, Prepare::once,
                   "INSERT INTO accounts (id, provider, email, username, auth, imap_json, smtp_json, sort_order) "
                   "VALUES (?1, 'custom', ?2, ?2, 'password', ?3, ?4, ?5)",
                   ids[a], emails[a], R"({"host":"imap.example.org","port":993,"security":"tls"})",
                   R"({"host":"smtp.example.org","port":465,"security":"tls"})", static_cast<std::int64_t>(a)),
           "account");
        // Dereferenced without a check, so both id literals must parse as UUIDs.
        out.accounts.push_back(*core::parse_uuid(ids[a]));
    }

    // The number is each message's odds per 200,000 of getting the tag; Projekt's 10000 gives a 5%
    // chance.
    const std::array<std::pair<const char*, int>, 6> tag_plan{
        {{"Projekt", 10000}, {"Privat", 3000}, {"Wichtig", 2000}, {"Später", 1500}, {"Reise", 600}, {"Steuer 2024", 400}}};
    std::vector<std::int64_t> tag_ids;
    const std::array<const char*, 6> colors{"#d9622b", "#2f7fd8", "#2e9b5f", "#a855c7", "#c7962a", "#d0457a"};
    for (std::size_t t = 0; t < tag_plan.size(); ++t) {
        tag_ids.push_back(ok(query_int64(connection, Prepare::once,
                                         "INSERT INTO tags (name, keyword, color) VALUES (?1, ?2, ?3) RETURNING id",
                                         tag_plan[t].first, "k" + std::to_string(t), colors[t]),
                             "tag"));
    }
    // big_tag is Projekt and small_tag is Reise (index 4). generated_store looks both up by these
    // names, so renaming a tag here requires the same change there.
    out.big_tag = tag_ids[0];
    out.small_tag = tag_ids[4];

    const std::int64_t newest = 1'733'000'000;  // late 2024
    // Five 365-day years, 157,680,000 seconds, back from newest.
    const std::int64_t span = 5LL * 365 * 86400;
    std::int64_t message_id_counter = 0;
    // Caps the rare word at 40 bodies across the whole store.
    std::int64_t rare_left = 40;

    for (std::size_t a = 0; a < 2; ++a) {
        const auto& plan = a == 0 ? account_one : account_two;
        for (const FolderPlan& folder : plan) {
            const std::int64_t folder_id =
                ok(query_int64(connection, Prepare::once,
                               "INSERT INTO folders (account_id, path, name, role, uidvalidity, uidnext, keywords) "
                               "VALUES (?1, ?2, ?2, ?3, 1, ?4, 1) RETURNING id",
                               ids[a], folder.path, folder.role, static_cast<std::int64_t>(folder.share) + 1),
                   "folder");
            if (a == 0 && std::string_view(folder.path) == "INBOX") out.big_inbox = folder_id;
            // The 64-bit product avoids overflow before the division; with total 50,000 the INBOX
            // share of 100,000 gives 25,000 messages, and smaller shares round down, possibly to
            // zero.
            const auto count = static_cast<std::uint32_t>(std::uint64_t{folder.share} * total / 200000);

            std::int64_t thread = 0;
            std::string thread_subject;
            std::string parent_message_id;
            int thread_left = 0;
            for (std::uint32_t uid = 1; uid <= count; ++uid) {
                const std::string message_id = "m" + std::to_string(++message_id_counter) + "@example.org";
                std::optional<std::string> in_reply_to;
                std::string subject;
                // Starts a thread of 1 to 6 messages with a 2- to 5-word subject; every later
                // message in it replies to the one before, so each thread is a single chain.
                if (thread_left == 0) {
                    thread_left = static_cast<int>(1 + g.below(6));
                    thread_subject = g.words(static_cast<int>(2 + g.below(4)));
                    thread = ok(query_int64(connection, Prepare::cached,
                                            "INSERT INTO threads (account_id, subject) VALUES (?1, ?2) RETURNING id",
                                            ids[a], thread_subject),
                                "thread");
                    subject = thread_subject;
                } else {
                    in_reply_to = parent_message_id;
                    subject = "Re: " + thread_subject;
                }
                --thread_left;
                // Remembered as the In-Reply-To of the next message when the thread continues.
                parent_message_id = message_id;

                // Senders come from the same 20,000 person numbers later written as contacts.
                const std::uint64_t person = g.below(20000);
                const std::string from_name = g.person_name(person);
                const std::string from_email = g.person_email(person);
                const std::string to_json = R"([{"name":"Anna Beispiel","email":")" + std::string(emails[a]) + R"("}])";
                // Dates decrease with the UID only roughly; whole seconds, so equal dates occur.
                const std::int64_t seconds = newest - static_cast<std::int64_t>(g.below(static_cast<std::uint64_t>(span)));
                // 70% of messages get bit 1; bits 2 and 16 are added independently at 5% and 0.2%.
                std::int64_t flags = g.chance(0.30) ? 0 : 1;
                if (g.chance(0.05)) flags |= 2;
                if (g.chance(0.002)) flags |= 16;
                const bool attachments = g.chance(0.12);
                std::string body;
                // Only 25% of messages get a body; the others keep an empty body, a snippet of
                // empty text, body_state 0 and no message_bodies row.
                const bool with_body = g.chance(0.25);
                if (with_body) {
                    body = "Hallo, " + g.words(static_cast<int>(20 + g.below(60)));
                    if (g.chance(0.5)) body += " bitte";
                    // The chance is only drawn while rare_left is positive, so the draw sequence
                    // shifts once the cap is reached.
                    if (rare_left > 0 && g.chance(0.001)) {
                        body += std::string(" ") + rare_word;
                        --rare_left;
                    }
                }
                const std::string snippet = render::text_snippet(body, 200);

                // Size is drawn from 2,000 to 201,999 bytes.
                const std::int64_t id = ok(
                    query_int64(connection, Prepare::cached,
                                "INSERT INTO messages (account_id, folder_id, thread_id, uid, message_id, in_reply_to, "
                                "subject, from_name, from_email, to_json, cc_json, date, snippet, flags, "
                                "has_attachments, size, body_state) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
                                "'[]', ?11, ?12, ?13, ?14, ?15, ?16) RETURNING id",
                                ids[a], folder_id, thread, uid, message_id, in_reply_to, subject, from_name,
                                from_email, to_json, g.date_text(seconds), snippet, flags, attachments,
                                static_cast<std::int64_t>(2000 + g.below(200000)), with_body ? 1 : 0),
                    "message");
                // Using the message id as rowid ties each full-text row to its message; bodiless
                // messages still get a row with an empty body.
                ok(execute(connection, Prepare::cached,
                           "INSERT INTO messages_fts (rowid, subject, sender, recipients, body) VALUES (?1, ?2, ?3, ?4, ?5)",
                           id, subject, "\"" + from_name + "\" <" + from_email + ">",
                           std::string("\"Anna Beispiel\" <") + emails[a] + ">", body),
                   "fts");
                if (with_body) {
                    ok(execute(connection, Prepare::cached,
                               "INSERT INTO message_bodies (message_id, text_plain) VALUES (?1, ?2)", id, body),
                       "body");
                }
                // Each tag is drawn independently, so a message can have none, one or several
                // tags.
                for (std::size_t t = 0; t < tag_plan.size(); ++t) {
                    if (g.chance(static_cast<double>(tag_plan[t].second) / 200000.0)) {
                        ok(execute(connection, Prepare::cached,
                                   "INSERT INTO message_tags (message_id, tag_id) VALUES (?1, ?2)", id, tag_ids[t]),
                           "tag");
                    }
                }
            }
        }
    }

    // Contacts come after all messages, so their random values depend on every draw before them.
    for (std::uint64_t person = 0; person < 20000; ++person) {
        ok(execute(connection, Prepare::cached,
                   "INSERT INTO contacts (email, name, times_sent, times_seen, last_used_at) VALUES (?1, ?2, ?3, ?4, ?5)",
                   g.person_email(person), g.person_name(person), static_cast<std::int64_t>(g.below(5)),
                   static_cast<std::int64_t>(g.below(50)), g.date_text(newest - static_cast<std::int64_t>(g.below(86400 * 400)))),
           "contact");
    }
    // With total 200,000 the stamp reads "2/200000"; is_current compares exactly this text.
    ok(execute(connection, Prepare::once, "INSERT INTO settings (key, value) VALUES ('bench_generator', ?1)",
               std::to_string(generator_version) + "/" + std::to_string(total)),
       "settings");
    ok(connection.exec("COMMIT"), "commit");
    // Runs after COMMIT; the checkpoint then copies the write-ahead log into the main file and
    // truncates the log, so the cached file holds all data.
    ok(connection.exec("PRAGMA optimize"), "optimize");
    ok(connection.exec("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
}

// Any missing file, open or prepare failure, step error or absent row counts as not current.
bool is_current(const std::filesystem::path& path, std::uint32_t total) {
    if (!std::filesystem::exists(path)) return false;
    auto connection = open_store(path);
    if (!connection) return false;
    auto statement = connection->prepare("SELECT value FROM settings WHERE key = 'bench_generator'");
    // value_or(false) treats a step error the same as having no row.
    if (!statement || !statement->step().value_or(false)) return false;
    Row row(*statement);
    return row.text(0) == std::to_string(generator_version) + "/" + std::to_string(total);
}

}  // namespace

// The file name carries the message count, so 200,000 messages map to store-200000.db in folder,
// and different counts never overwrite each other.
GeneratedStore generated_store(const std::filesystem::path& folder, std::uint32_t messages) {
    std::filesystem::create_directories(folder);
    GeneratedStore out;
    out.path = folder / ("store-" + std::to_string(messages) + ".db");
    if (!is_current(out.path, messages)) {
        std::fprintf(stderr, "generating %u messages into %s ...\n", messages, out.path.c_str());
        create(out.path, messages, out);
        // create has already filled out, so nothing is read back.
        return out;
    }
    Connection connection = ok(open_store(out.path), "open");
    // These literals must match the ids that create inserts.
    out.accounts = {*core::parse_uuid("0f8fad5b-d9cb-469f-a165-70867728950e"),
                    *core::parse_uuid("7c9e6679-7425-40de-944b-e07fc1f90ae7")};
    out.big_inbox = ok(query_int64(connection, Prepare::once,
                                   "SELECT id FROM folders WHERE path = 'INBOX' AND account_id = ?1",
                                   "0f8fad5b-d9cb-469f-a165-70867728950e"),
                       "inbox");
    // Looked up by the names create gave the tags at indexes 0 and 4.
    out.big_tag = ok(query_int64(connection, Prepare::once, "SELECT id FROM tags WHERE name = 'Projekt'"), "tag");
    out.small_tag = ok(query_int64(connection, Prepare::once, "SELECT id FROM tags WHERE name = 'Reise'"), "tag");
    return out;
}

}  // namespace ombrelin::store::bench
