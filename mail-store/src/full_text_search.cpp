#include "full_text_search.hpp"

#include "mail_store/sql.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <unordered_map>

namespace ombrelin::store {

namespace {

// What the ranking works out once per query, and room for the sums of the current row.
struct QueryStats {
    double average_tokens = 0;
    std::vector<double> idf;           // per phrase
    std::vector<int> phrase_tokens;    // per phrase
    std::vector<double> frequency;     // per phrase: the row's hits, weighted by their columns
    std::vector<int> tokens_at_least;  // per column: what the row's hits prove about its length
};

// The engine's bm25, written operation for operation like its own so that both give the same
// double. Every operation is monotonic, rounding included, so fewer tokens never give a greater
// rank: a lower bound on a row's tokens gives a lower bound on its rank.
double bm25_rank(const QueryStats& stats, double tokens) {
    constexpr double k1 = 1.2;
    constexpr double b = 0.75;
    double score = 0.0;
    for (std::size_t i = 0; i < stats.idf.size(); ++i) {
        const double frequency = stats.frequency[i];
        score += stats.idf[i] *
                 ((frequency * (k1 + 1.0)) / (frequency + k1 * (1 - b + b * tokens / stats.average_tokens)));
    }
    return -1.0 * score;
}

double inverse_document_frequency(std::int64_t table_rows, std::int64_t matching_rows) {
    const double idf = std::log((static_cast<double>(table_rows - matching_rows) + 0.5) /
                                (static_cast<double>(matching_rows) + 0.5));
    return idf <= 0.0 ? 1e-6 : idf;
}

int count_row(const Fts5ExtensionApi*, Fts5Context*, void* count) {
    ++*static_cast<sqlite3_int64*>(count);
    return SQLITE_OK;
}

// How many rows hold each phrase, per connection, for as long as the database does not change:
// counting them is a pass over every row of the phrase, most of the work of a query of several
// words, and a search as it is typed repeats its earlier words.
class PhraseRowCounts {
public:
    explicit PhraseRowCounts(sqlite3* db) : db_(db) {}

    // Whether remembered counts may serve the query about to run; called inside its read
    // transaction. Every count is forgotten when the database changed since the last call (a
    // commit of this connection or of another one changes its data version). Nothing is
    // remembered inside an open transaction of a connection that writes (its changes have no
    // commit yet and may be rolled back), nor when the data version cannot be read; a read-only
    // connection's transaction reads committed rows alone, and its data version is that of the
    // state it reads.
    bool usable() {
        if (sqlite3_get_autocommit(db_) == 0 && sqlite3_db_readonly(db_, "main") != 1) {
            counts_.clear();
            return false;
        }
        unsigned version = 0;
        if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) {
            counts_.clear();
            return false;
        }
        if (version != data_version_ || counts_.size() > max_phrases) counts_.clear();
        data_version_ = version;
        return true;
    }
    std::optional<sqlite3_int64> find(const std::string& phrase) const {
        const auto found = counts_.find(phrase);
        return found == counts_.end() ? std::nullopt : std::optional(found->second);
    }
    void remember(const std::string& phrase, sqlite3_int64 rows) { counts_.insert_or_assign(phrase, rows); }

private:
    static constexpr std::size_t max_phrases = 256;
    sqlite3* db_;
    std::optional<unsigned> data_version_;
    std::unordered_map<std::string, sqlite3_int64> counts_;
};

void delete_phrase_row_counts(void* counts) { delete static_cast<PhraseRowCounts*>(counts); }

// The number of rows that hold phrase `i` of the query.
int phrase_rows(const Fts5ExtensionApi* api, Fts5Context* fts, const RankSearch* search, bool remembered, int i,
                sqlite3_int64& rows) {
    const auto index = static_cast<std::size_t>(i);
    const bool named = remembered && search != nullptr && index < search->phrases.size();
    auto* counts = static_cast<PhraseRowCounts*>(api->xUserData(fts));
    if (named) {
        if (const auto known = counts->find(search->phrases[index])) {
            rows = *known;
            return SQLITE_OK;
        }
    }
    rows = 0;
    const int code = api->xQueryPhrase(fts, i, &rows, count_row);
    if (code == SQLITE_OK && named) counts->remember(search->phrases[index], rows);
    return code;
}

void delete_stats(void* stats) { delete static_cast<QueryStats*>(stats); }

// The query's statistics, computed at its first row as bm25 does: the average row length, and
// for each phrase the inverse document frequency from the number of rows that hold the phrase
// (a query of its own per phrase, unless known or deferred).
QueryStats* query_stats(const Fts5ExtensionApi* api, Fts5Context* fts, RankSearch* search, int& code) {
    if (auto* stats = static_cast<QueryStats*>(api->xGetAuxdata(fts, 0))) return stats;
    auto stats = std::make_unique<QueryStats>();
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    code = api->xRowCount(fts, &rows);
    if (code == SQLITE_OK) code = api->xColumnTotalSize(fts, -1, &tokens);
    if (code != SQLITE_OK) return nullptr;
    stats->average_tokens = static_cast<double>(tokens) / static_cast<double>(rows);
    const int phrases = api->xPhraseCount(fts);
    const bool defer = search != nullptr && search->defer_idf && phrases == 1;
    const bool remembered = !defer && static_cast<PhraseRowCounts*>(api->xUserData(fts))->usable();
    for (int i = 0; i < phrases; ++i) {
        sqlite3_int64 hits = 0;
        if (!defer) code = phrase_rows(api, fts, search, remembered, i, hits);
        if (code != SQLITE_OK) return nullptr;
        stats->idf.push_back(defer ? 1.0 : inverse_document_frequency(rows, hits));
        stats->phrase_tokens.push_back(api->xPhraseSize(fts, i));
    }
    stats->frequency.resize(static_cast<std::size_t>(phrases));
    stats->tokens_at_least.resize(static_cast<std::size_t>(api->xColumnCount(fts)));
    if (search != nullptr) {
        search->idf_deferred = defer;
        search->table_rows = rows;
    }
    QueryStats* kept = stats.get();
    // On failure the engine deletes what it was given.
    code = api->xSetAuxdata(fts, stats.release(), delete_stats);
    return code == SQLITE_OK ? kept : nullptr;
}

// Sums the row's weighted hits per phrase and, from where the hits lie, the fewest tokens each
// column can have. Each phrase's hits are read in the order of their positions, as the engine's
// bm25 adds them, so the sums are the same doubles; reading them phrase by phrase spares the
// engine merging the phrases' hits into one list.
int read_hits(const Fts5ExtensionApi* api, Fts5Context* fts, QueryStats& stats, std::span<sqlite3_value*> weights) {
    std::ranges::fill(stats.tokens_at_least, 0);
    for (std::size_t p = 0; p < stats.frequency.size(); ++p) {
        double frequency = 0.0;
        Fts5PhraseIter hit{};
        int column = 0;
        int offset = 0;
        const int code = api->xPhraseFirst(fts, static_cast<int>(p), &hit, &column, &offset);
        if (code != SQLITE_OK) return code;
        for (; column >= 0; api->xPhraseNext(fts, &hit, &column, &offset)) {
            const auto c = static_cast<std::size_t>(column);
            if (c >= stats.tokens_at_least.size()) return SQLITE_CORRUPT_VTAB;
            frequency += c < weights.size() ? sqlite3_value_double(weights[c]) : 1.0;
            stats.tokens_at_least[c] = std::max(stats.tokens_at_least[c], offset + stats.phrase_tokens[p]);
        }
        stats.frequency[p] = frequency;
    }
    return SQLITE_OK;
}

void search_rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int count,
                 sqlite3_value** values) {
    const std::span<sqlite3_value*> arguments(values, static_cast<std::size_t>(count));
    auto* search =
        arguments.empty() ? nullptr : static_cast<RankSearch*>(sqlite3_value_pointer(arguments[0], rank_search_type));
    int code = SQLITE_OK;
    QueryStats* stats = query_stats(api, fts, search, code);
    if (stats != nullptr) code = read_hits(api, fts, *stats, arguments.empty() ? arguments : arguments.subspan(1));
    if (code != SQLITE_OK) {
        sqlite3_result_error_code(context, code);
        return;
    }
    if (search != nullptr && search->cutoff) {
        int at_least = 0;
        for (const int tokens : stats->tokens_at_least) at_least += tokens;
        if (bm25_rank(*stats, at_least) > *search->cutoff) {
            sqlite3_result_null(context);
            return;
        }
    }
    int tokens = 0;
    code = api->xColumnSize(fts, -1, &tokens);
    if (code != SQLITE_OK) {
        sqlite3_result_error_code(context, code);
        return;
    }
    sqlite3_result_double(context, bm25_rank(*stats, tokens));
}

struct Hit {
    double rank;
    std::string date;
    std::int64_t id;
};

// The order of the result: rank, then newest first, then the order in which the full-text index
// yields its rows (ascending id).
bool ranks_before(const Hit& left, const Hit& right) {
    if (left.rank != right.rank) return left.rank < right.rank;
    if (left.date != right.date) return left.date > right.date;
    return left.id < right.id;
}

// The worst rank that may still reach the page, given the worst of the best page so far. A row
// that ties it may still come first by its date, so only a greater rank is left out. Ranks without
// their inverse document frequency (a positive factor) keep their order but not their
// differences: distinct ranks may round to the same product, whose order is then the date's.
// Left out are therefore only ranks below 1 - 2^-50 times the worst (all ranks are negative),
// whose products stay below the worst's: each multiplication errs by at most 2^-53 of its value.
double cutoff_rank(double worst_of_page, bool idf_deferred) {
    return idf_deferred ? worst_of_page * (1 - 0x1p-50) : worst_of_page;
}

// The best ranks seen so far, as a heap with the worst of them on top.
class BestRanks {
public:
    explicit BestRanks(std::size_t size) : size_(size) {}

    void add(double rank) {
        if (ranks_.size() < size_) {
            ranks_.push_back(rank);
            std::ranges::push_heap(ranks_);
        } else if (rank < ranks_.front()) {
            std::ranges::pop_heap(ranks_);
            ranks_.back() = rank;
            std::ranges::push_heap(ranks_);
        }
    }
    // The worst rank of a full page.
    std::optional<double> worst() const {
        return ranks_.size() == size_ ? std::optional(ranks_.front()) : std::nullopt;
    }

private:
    std::size_t size_;
    std::vector<double> ranks_;
};

// The date of a visible message of the searched account; none for any other.
std::expected<std::optional<std::string>, StoreError> visible_date(Statement& visible, std::int64_t id,
                                                                  const std::optional<std::string>& account) {
    visible.reset();
    auto bound = account ? visible.bind(id, *account) : visible.bind(id);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto found = visible.step();
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return std::optional<std::string>{};
    sqlite3_stmt* row = visible.handle();
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
    return std::optional<std::string>(std::in_place, text, static_cast<std::size_t>(sqlite3_column_bytes(row, 0)));
}

// The phrases of a query built by fts_query: its quoted words, separated by single blanks.
std::vector<std::string> phrases_of(const std::string& fts_query) {
    std::vector<std::string> phrases;
    for (std::size_t start = 0; start < fts_query.size();) {
        const std::size_t blank = std::min(fts_query.find(' ', start), fts_query.size());
        phrases.push_back(fts_query.substr(start, blank - start));
        start = blank + 1;
    }
    return phrases;
}

}  // namespace

std::expected<void, StoreError> register_search_rank(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK) {
        return std::unexpected(last_error(db));
    }
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    (void)sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (api == nullptr || api->iVersion < 2) return std::unexpected(StoreError::sqlite("FTS5 is not available"));
    auto counts = std::make_unique<PhraseRowCounts>(db);
    if (api->xCreateFunction(api, "search_rank", counts.get(), search_rank, delete_phrase_row_counts) != SQLITE_OK) {
        return std::unexpected(last_error(db));
    }
    // The connection owns them now and deletes them when it closes.
    (void)counts.release();
    return {};
}

double rank_with_idf(double rank_without_idf, std::int64_t table_rows, std::int64_t matching_rows) {
    // As bm25 sums it: 0 plus the phrase's product, negated.
    double score = 0.0;
    score += inverse_document_frequency(table_rows, matching_rows) * -rank_without_idf;
    return -1.0 * score;
}

namespace {

// The query over the full-text index, each row with its rank through `search`.
std::expected<Statement, StoreError> ranked_matches(Connection& connection, const std::string& fts_query,
                                                    RankSearch& search) {
    auto matches = bound_statement(connection, Prepare::once,
                                   "SELECT rowid, search_rank(messages_fts, ?2, 10.0, 5.0, 2.0, 1.0) FROM messages_fts "
                                   "WHERE messages_fts MATCH ?1",
                                   fts_query);
    if (!matches) return std::unexpected(std::move(matches.error()));
    sqlite3_bind_pointer(matches->handle(), 2, &search, rank_search_type, nullptr);
    return matches;
}

std::expected<Statement, StoreError> visible_statement(Connection& connection, bool of_account) {
    return connection.cached(of_account
                                 ? "SELECT date FROM messages WHERE id = ?1 AND flags & 16 = 0 AND account_id = ?2"
                                 : "SELECT date FROM messages WHERE id = ?1 AND flags & 16 = 0");
}

// The page: the `limit` first of the hits in the order of the result, once their ranks are full.
std::vector<std::int64_t> page_of(std::vector<Hit>& hits, const RankSearch& search, std::int64_t matching_rows,
                                  std::size_t limit) {
    if (search.idf_deferred) {
        for (Hit& hit : hits) hit.rank = rank_with_idf(hit.rank, search.table_rows, matching_rows);
    }
    const auto page = std::min(limit, hits.size());
    std::ranges::partial_sort(hits, hits.begin() + static_cast<std::ptrdiff_t>(page), ranks_before);
    std::vector<std::int64_t> ids;
    ids.reserve(page);
    for (std::size_t i = 0; i < page; ++i) ids.push_back(hits[i].id);
    return ids;
}

// Ranks every matching row and looks up in messages each row that may still reach the page, so
// that the cutoff comes from visible rows only. Sound whatever share of the rows is left out.
std::expected<std::vector<std::int64_t>, StoreError> best_visible_matches(Connection& connection,
                                                                          const std::string& fts_query,
                                                                          const std::optional<core::AccountId>& account,
                                                                          std::size_t limit) {
    RankSearch search;
    search.defer_idf = true;
    search.phrases = phrases_of(fts_query);
    auto matches = ranked_matches(connection, fts_query, search);
    if (!matches) return std::unexpected(std::move(matches.error()));
    const std::optional<std::string> account_text = account ? std::optional(core::to_string(*account)) : std::nullopt;
    auto visible = visible_statement(connection, account.has_value());
    if (!visible) return std::unexpected(std::move(visible.error()));

    BestRanks best(limit);
    std::vector<Hit> hits;
    std::size_t compact_at = 2 * limit;
    std::int64_t matching_rows = 0;
    for (;;) {
        auto row = matches->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) break;
        ++matching_rows;
        sqlite3_stmt* match = matches->handle();
        if (sqlite3_column_type(match, 1) == SQLITE_NULL) continue;
        const double rank = sqlite3_column_double(match, 1);
        if (search.cutoff && rank > *search.cutoff) continue;
        const std::int64_t id = sqlite3_column_int64(match, 0);
        auto date = visible_date(*visible, id, account_text);
        if (!date) return std::unexpected(std::move(date.error()));
        if (!*date) continue;
        hits.push_back(Hit{rank, std::move(**date), id});
        best.add(rank);
        if (const auto worst = best.worst()) search.cutoff = cutoff_rank(*worst, search.idf_deferred);
        if (hits.size() >= compact_at) {
            std::erase_if(hits, [&](const Hit& hit) { return hit.rank > *search.cutoff; });
            compact_at = 2 * std::max(limit, hits.size());
        }
    }
    return page_of(hits, search, matching_rows, limit);
}

struct Candidate {
    double rank;
    std::int64_t id;
};

// Hidden messages are rare, so the best rows of the index nearly always hold a page of visible
// ones: the cutoff is taken from the best rows as if all were visible, with a margin for a few
// hidden ones, and messages is looked up only afterwards, best rows first, until the page is
// certain. The page is exact when its worst row ranks no worse than the rows that set the last
// cutoff: every row left out ranked worse than a cutoff at least that high. Otherwise there is
// no answer, and the rows have to be ranked again with the visible ones alone.
std::expected<std::optional<std::vector<std::int64_t>>, StoreError> best_matches_if_mostly_visible(
    Connection& connection, const std::string& fts_query, std::size_t limit) {
    RankSearch search;
    search.defer_idf = true;
    search.phrases = phrases_of(fts_query);
    auto matches = ranked_matches(connection, fts_query, search);
    if (!matches) return std::unexpected(std::move(matches.error()));

    const std::size_t keep = limit + limit / 16 + 8;
    BestRanks best(keep);
    std::vector<Candidate> candidates;
    std::size_t compact_at = 2 * keep;
    std::int64_t matching_rows = 0;
    bool left_out = false;
    for (;;) {
        auto row = matches->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) break;
        ++matching_rows;
        sqlite3_stmt* match = matches->handle();
        if (sqlite3_column_type(match, 1) == SQLITE_NULL) {
            left_out = true;
            continue;
        }
        const double rank = sqlite3_column_double(match, 1);
        if (search.cutoff && rank > *search.cutoff) {
            left_out = true;
            continue;
        }
        candidates.push_back(Candidate{rank, sqlite3_column_int64(match, 0)});
        best.add(rank);
        if (const auto worst = best.worst()) search.cutoff = cutoff_rank(*worst, search.idf_deferred);
        if (candidates.size() >= compact_at) {
            std::erase_if(candidates, [&](const Candidate& candidate) { return candidate.rank > *search.cutoff; });
            compact_at = 2 * std::max(keep, candidates.size());
        }
    }
    std::ranges::sort(candidates, [](const Candidate& left, const Candidate& right) {
        return left.rank != right.rank ? left.rank < right.rank : left.id < right.id;
    });

    auto visible = visible_statement(connection, false);
    if (!visible) return std::unexpected(std::move(visible.error()));
    std::vector<Hit> hits;
    std::optional<double> worst_of_page;
    for (const Candidate& candidate : candidates) {
        // Past the page's worst rank (and the ranks that may still tie it), no row can reach it.
        if (worst_of_page && candidate.rank > cutoff_rank(*worst_of_page, search.idf_deferred)) break;
        auto date = visible_date(*visible, candidate.id, std::nullopt);
        if (!date) return std::unexpected(std::move(date.error()));
        if (!*date) continue;
        hits.push_back(Hit{candidate.rank, std::move(**date), candidate.id});
        if (hits.size() == limit) worst_of_page = candidate.rank;
    }
    const auto worst_candidate = best.worst();
    if (left_out && !(worst_of_page && worst_candidate && *worst_of_page <= *worst_candidate)) return std::nullopt;
    return page_of(hits, search, matching_rows, limit);
}

}  // namespace

std::expected<std::vector<std::int64_t>, StoreError> best_matches(Connection& connection, const std::string& fts_query,
                                                                  const std::optional<core::AccountId>& account,
                                                                  std::uint32_t limit) {
    if (limit == 0) return std::vector<std::int64_t>{};
    // Every matching row is ranked, but only the rows that may still reach the page are looked
    // up in messages; the cutoff also spares search_rank the token count of most other rows.
    // Within one account, many of the best rows may be of other accounts.
    if (!account) {
        auto page = best_matches_if_mostly_visible(connection, fts_query, limit);
        if (!page) return std::unexpected(std::move(page.error()));
        if (*page) return std::move(**page);
    }
    return best_visible_matches(connection, fts_query, account, limit);
}

}  // namespace ombrelin::store
