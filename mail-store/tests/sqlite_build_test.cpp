// The SQLite the store runs on: new enough, with FTS5, and built the way the store relies on.

#include "store_fixture.hpp"

#include <sqlite3.h>

#include <dlfcn.h>

namespace ombrelin::store::test {
namespace {

TEST(SqliteBuild, IsNewEnoughAndMatchesItsHeader) {
    EXPECT_GE(sqlite3_libversion_number(), 3043000) << sqlite3_libversion();
    EXPECT_EQ(sqlite3_libversion_number(), SQLITE_VERSION_NUMBER);
}

TEST(SqliteBuild, OpensContentlessDeleteFullTextTables) {
    auto connection = Connection::open(":memory:");
    ASSERT_TRUE(connection);
    exec_or_fail(*connection,
                 "CREATE VIRTUAL TABLE t USING fts5(a, content='', contentless_delete=1, "
                 "tokenize='unicode61 remove_diacritics 2');"
                 "INSERT INTO t (rowid, a) VALUES (1, 'Grüße aus Köln');"
                 "DELETE FROM t WHERE rowid = 1;"
                 "INSERT INTO t (rowid, a) VALUES (1, 'ganz anders');");
    EXPECT_EQ(query_rows(*connection, "SELECT rowid FROM t WHERE t MATCH 'koln'").size(), 0U);
    EXPECT_EQ(query_text(*connection, "SELECT rowid FROM t WHERE t MATCH 'anders'"), "1");
}

TEST(SqliteBuild, CaseFoldingIsAsciiOnly) {
    auto connection = Connection::open(":memory:");
    ASSERT_TRUE(connection);
    EXPECT_EQ(query_text(*connection, "SELECT lower('ÄRGER')"), "Ärger");
    EXPECT_EQ(query_text(*connection, "SELECT 'ärger' LIKE 'ÄRGER', 'abc' LIKE 'ABC'"), "0|1");
    EXPECT_EQ(sqlite3_compileoption_used("ENABLE_ICU"), 0);
}

#ifdef OMBRELIN_SQLITE_BUNDLED
TEST(SqliteBuild, BundledLibraryLoadsNoExtensionsAndExportsNothing) {
    EXPECT_EQ(sqlite3_compileoption_used("OMIT_LOAD_EXTENSION"), 1);
    // Hidden symbols: a system SQLite loaded into the same process (GTK, WebKit) keeps its own.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "sqlite3_libversion"), nullptr);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "sqlite3_open_v2"), nullptr);
}
#endif

}  // namespace
}  // namespace ombrelin::store::test
