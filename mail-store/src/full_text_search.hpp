#pragma once
// The best full-text matches: ranked with FTS5's bm25 formula (column weights 10, 5, 2 and 1 for
// subject, sender, recipients and body), best first, equal ranks newest first, then in the order
// of the full-text index (ascending message id).

#include "mail_store/connection.hpp"
#include "mail_store/error.hpp"

#include "mail_core/account.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace ombrelin::store {

// Adds the auxiliary function search_rank to the full-text engine of the connection:
//
//   search_rank(messages_fts, search, weight...)
//
// gives exactly the value of bm25(messages_fts, weight...). `search` is NULL or a pointer of the
// type rank_search_type to a RankSearch, through which a search can have rows left out and the
// costly part of ranking deferred (see there).
std::expected<void, StoreError> register_search_rank(sqlite3* db);

struct RankSearch {
    // Set by the caller, read at every row: search_rank may answer NULL for a row whose rank is
    // certainly greater. It decides from the row's hits alone, without the row's stored token
    // count, which is the costly part of ranking a row.
    std::optional<double> cutoff;
    // Set by the caller: a query of one phrase may be ranked without the phrase's inverse
    // document frequency, which needs a second pass over every matching row (rank_with_idf then
    // gives the rank). Their order is that of the full ranks, except that rows with distinct
    // ranks here may get equal full ranks.
    bool defer_idf = false;
    // Set by the caller: the text of each phrase of the query, in order, under which the number
    // of rows holding it may be remembered until the database changes; empty for none.
    std::vector<std::string> phrases;
    // Set by search_rank at the first row: whether it did defer, and the rows in the table.
    bool idf_deferred = false;
    std::int64_t table_rows = 0;
};
inline constexpr const char* rank_search_type = "ombrelin_rank_search";

// The bm25 rank of a row that search_rank ranked with a deferred inverse document frequency,
// given the number of rows that the query matched.
double rank_with_idf(double rank_without_idf, std::int64_t table_rows, std::int64_t matching_rows);

// The ids of the `limit` best visible messages (of `account` when given) that match the full-text
// query, best first.
std::expected<std::vector<std::int64_t>, StoreError> best_matches(Connection& connection, const std::string& fts_query,
                                                                  const std::optional<core::AccountId>& account,
                                                                  std::uint32_t limit);

}  // namespace ombrelin::store
