/*
 * Checks the search_rank SQL function against SQLite FTS5's bm25 over a table of 400 random rows,
 * less the ones deleted. Each test runs a MATCH query that selects rowid, bm25 and search_rank
 * with the same four column weights, binds an optional RankSearch as a pointer parameter, and
 * compares the two scores bit for bit. The tests cover ranking with no RankSearch, deferring the
 * inverse document frequency to rank_with_idf, a cutoff that turns worse rows into NULL, and
 * phrase counts remembered by phrase text across searches and database changes.
 */
#include "store_fixture.hpp"

#include "full_text_search.hpp"

#include "mail_store/sql.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <map>
#include <cstring>
#include <random>
#include <set>

namespace ombrelin::store::test {
namespace {

// One matching row: its rowid, bm25's score and search_rank's result, which is empty when
// search_rank returned NULL.
struct RankedRow {
    std::int64_t id;
    double bm25;
    std::optional<double> ranked;
};

class SearchRankTest : public StoreTest {
protected:
    // Rows of words from a small vocabulary, so that many rows share their hits and their length,
    // and some consist of query words alone (their token count is then known from the hits).
    void SetUp() override {
        const std::array<const char*, 7> words{"alpha", "alp", "beta", "gamma", "al-pha", "delta", "alphabet"};
        // Fixed seed 11, so every run builds the same rows and therefore the same ranks.
        std::mt19937 random(11);
        const auto text = [&] {
            std::string value;
            // Each column gets 0 to 4 words, so some columns are empty.
            for (auto count = random() % 5; count > 0; --count) {
                if (!value.empty()) value += ' ';
                value += words[random() % words.size()];
            }
            return value;
        };
        for (std::int64_t id = 1; id <= 400; ++id) {
            ASSERT_TRUE(execute(store, Prepare::cached,
                                "INSERT INTO messages_fts (rowid, subject, sender, recipients, body) "
                                "VALUES (?1, ?2, ?3, ?4, ?5)",
                                id, text(), text(), text(), text()));
        }
        // Deletes rowids 3, 32, 61 and so on up to 380, 14 rows in all, so the index also holds
        // deleted entries.
        for (std::int64_t id = 3; id <= 400; id += 29) {
            ASSERT_TRUE(execute(store, Prepare::once, "DELETE FROM messages_fts WHERE rowid = ?1", id));
        }
    }

    // Runs one MATCH query and returns every row with both scores; search may be nullptr, and
    // search_rank then gets no RankSearch. The weights 10, 5, 2 and 1 go to the four columns in
    // table order, and both functions must get the same ones for the comparisons to hold.
    std::vector<RankedRow> rank(const std::string& query, RankSearch* search) {
        auto statement = bound_statement(store, Prepare::once,
                                         "SELECT rowid, bm25(messages_fts, 10.0, 5.0, 2.0, 1.0), "
                                         "search_rank(messages_fts, ?2, 10.0, 5.0, 2.0, 1.0) FROM messages_fts "
                                         "WHERE messages_fts MATCH ?1",
                                         query);
        EXPECT_TRUE(statement);
        // Parameter 2 is a pointer, so it is bound through SQLite's pointer interface under
        // rank_search_type rather than by bound_statement; search_rank can only read it back under
        // the same type.
        sqlite3_bind_pointer(statement->handle(), 2, search, rank_search_type, nullptr);
        std::vector<RankedRow> rows;
        for (;;) {
            auto stepped = statement->step();
            EXPECT_TRUE(stepped) << query;
            // An error or the end of the rows stops the loop; an error is reported on the line
            // above.
            if (!stepped || !*stepped) break;
            sqlite3_stmt* row = statement->handle();
            std::optional<double> ranked;
            // A NULL third column means the row was cut off, which stays distinguishable from a
            // rank of 0.
            if (sqlite3_column_type(row, 2) != SQLITE_NULL) ranked = sqlite3_column_double(row, 2);
            rows.push_back({sqlite3_column_int64(row, 0), sqlite3_column_double(row, 1), ranked});
        }
        return rows;
    }
};

// Compares object representations, stricter than ==: 0.0 and -0.0 differ, and a NaN matches only
// identical bits.
bool same_bits(double left, double right) { return std::memcmp(&left, &right, sizeof left) == 0; }

const std::vector<std::string> queries{"\"alpha\"*", "\"al\"*", "\"alpha\"", "\"beta\"* \"gamma\"*",
                                       "\"al-pha\"*", "\"delta\"* \"alp\"* \"beta\"*", "\"a\"*", "\"alphabet\""};

TEST_F(SearchRankTest, RanksEveryRowExactlyLikeBm25) {
    for (const std::string& query : queries) {
        const auto rows = rank(query, nullptr);
        // Each query must match something, otherwise the loop below would check nothing.
        EXPECT_FALSE(rows.empty()) << query;
        for (const RankedRow& row : rows) {
            ASSERT_TRUE(row.ranked) << query << " row " << row.id;
            EXPECT_TRUE(same_bits(*row.ranked, row.bm25)) << query << " row " << row.id << ": " << *row.ranked
                                                           << " != " << row.bm25;
        }
    }
}

// A query of one phrase defers the inverse document frequency; the rank completed afterwards is
// bm25's, bit for bit. Longer queries are ranked as without deferring.
TEST_F(SearchRankTest, DeferredRanksCompleteToBm25) {
    for (const std::string& query : queries) {
        RankSearch search;
        search.defer_idf = true;
        const auto rows = rank(query, &search);
        // In these queries a space only ever separates phrases, so no space means one phrase.
        const bool one_phrase = query.find(' ') == std::string::npos;
        EXPECT_EQ(search.idf_deferred, one_phrase) << query;
        for (const RankedRow& row : rows) {
            ASSERT_TRUE(row.ranked) << query << " row " << row.id;
            // rows.size() is the number of matching rows, which for a single phrase is the number
            // of rows holding it, the count the deferred IDF needs.
            const double completed = one_phrase ? rank_with_idf(*row.ranked, search.table_rows,
                                                                static_cast<std::int64_t>(rows.size()))
                                                : *row.ranked;
            EXPECT_TRUE(same_bits(completed, row.bm25)) << query << " row " << row.id << ": " << completed
                                                         << " != " << row.bm25;
        }
    }
}

// A cutoff at ranks that occur, and just below them: a row is left out only when its rank is
// greater, and every row kept has its exact rank.
TEST_F(SearchRankTest, CutoffLeavesOutOnlyRowsRankedWorse) {
    for (const bool defer : {false, true}) {
        for (const std::string& query : queries) {
            RankSearch uncut;
            uncut.defer_idf = defer;
            std::map<std::int64_t, double> exact;
            // value() throws if a row comes back cut off; with no cutoff set every row must carry
            // a rank.
            for (const RankedRow& row : rank(query, &uncut)) exact[row.id] = row.ranked.value();
            std::set<double> ranks;
            for (const auto& [id, value] : exact) ranks.insert(value);
            std::vector<double> sample;
            // Samples about 12 of the distinct ranks: 30 distinct ranks give a step of 2 and 15
            // sampled values, while fewer than 24 give a step of 1, so every rank is sampled.
            const auto step = static_cast<std::ptrdiff_t>(std::max<std::size_t>(1, ranks.size() / 12));
            for (auto it = ranks.begin(); it != ranks.end();
                 std::advance(it, std::min(step, std::distance(it, ranks.end())))) {
                sample.push_back(*it);
            }
            std::size_t left_out = 0;
            for (const double at : sample) {
                // Each sampled rank is tried as the cutoff itself and as the adjacent double
                // toward zero, testing the boundary on both sides of an exact tie.
                for (const double cutoff : {at, std::nextafter(at, 0.0)}) {
                    RankSearch search;
                    search.cutoff = cutoff;
                    search.defer_idf = defer;
                    for (const RankedRow& row : rank(query, &search)) {
                        if (row.ranked) {
                            EXPECT_TRUE(same_bits(*row.ranked, exact[row.id])) << query << " row " << row.id;
                        } else {
                            // A cut-off row must have an exact rank strictly above the cutoff; a
                            // row equal to it has to be kept.
                            EXPECT_GT(exact[row.id], cutoff) << query << " row " << row.id;
                            ++left_out;
                        }
                    }
                }
            }
            // Across all cutoffs for a query at least one row must be dropped, so a cutoff that is
            // ignored fails here.
            EXPECT_GT(left_out, 0U) << query;
        }
    }
}

// The number of rows holding each phrase is remembered under the phrase's text until the
// database changes, in whatever way it changes. (A rare phrase: the rank of a phrase in more than
// half of the rows does not depend on the count.)
TEST_F(SearchRankTest, RememberedPhraseCountsLastUntilTheDatabaseChanges) {
    // Three rows with 'omega alp' in the subject make omega a rare phrase among the 389 rows.
    for (std::int64_t id = 900; id < 903; ++id) {
        ASSERT_TRUE(
            execute(store, Prepare::once, "INSERT INTO messages_fts (rowid, subject) VALUES (?1, 'omega alp')", id));
    }
    const std::string query = "\"omega\"* \"alp\"*";
    RankSearch search;
    // The texts under which search_rank remembers each phrase's row count, in the order the query
    // names the phrases.
    search.phrases = {"\"omega\"*", "\"alp\"*"};
    const auto expect_bm25 = [&](const std::string& when) {
        const auto rows = rank(query, &search);
        ASSERT_FALSE(rows.empty()) << when;
        for (const RankedRow& row : rows) {
            EXPECT_TRUE(same_bits(row.ranked.value(), row.bm25)) << when << " row " << row.id;
        }
    };
    expect_bm25("first search");

    // Remembered counts are used: under the keys of other phrases they give other ranks.
    RankSearch misnamed;
    misnamed.phrases = search.phrases;
    const auto rows = rank("\"beta\"* \"gamma\"*", &misnamed);
    // A fresh RankSearch with the same keys picks up the counts stored for omega and alp and
    // applies them to beta and gamma, so at least one rank differs from bm25.
    EXPECT_TRUE(std::ranges::any_of(rows, [](const RankedRow& row) { return !same_bits(*row.ranked, row.bm25); }));

    const std::string omega_row = "INSERT INTO messages_fts (rowid, body) VALUES (1000, 'omega alp')";
    exec_or_fail(store, omega_row);
    // After each change below the counts must be taken again; a stale omega count would make the
    // ranks differ from bm25.
    expect_bm25("after an insert");
    exec_or_fail(store, "DELETE FROM messages_fts WHERE rowid = 1000");
    expect_bm25("after a delete");
    exec_or_fail(store, "BEGIN");
    exec_or_fail(store, omega_row);
    // The uncommitted insert is visible to this connection, so the counts must follow it, and must
    // follow its rollback as well.
    expect_bm25("inside a transaction");
    exec_or_fail(store, "ROLLBACK");
    expect_bm25("after a rollback");
    // A change made through another connection to the same file must also make the counts be taken
    // again.
    Connection other = open_or_fail(path);
    exec_or_fail(other, omega_row);
    expect_bm25("after another connection's insert");
}

}  // namespace
}  // namespace ombrelin::store::test
