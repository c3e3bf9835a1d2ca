/*
 * Exercises the store's tag functions on a test store: creating and renaming tags with name checks
 * and keyword choice, palette colours, per-tag message counts, the per-folder keyword flag, and
 * reconciling keywords reported by the server into tags and message links. Every test starts from
 * SetUp's account row and inbox folder. The helpers create header rows in that inbox and tags
 * without a chosen colour, and they unwrap results so that a failed setup step ends the test.
 * Several expectations rely on tag ids being handed out in creation order.
 */
#include "store_fixture.hpp"

#include "mail_store/folders.hpp"
#include "mail_store/messages.hpp"
#include "mail_store/tags.hpp"

#include "mail_core/keywords.hpp"

namespace ombrelin::store::test {
namespace {

using core::FolderRole;

class TagTest : public StoreTest {
protected:
    void SetUp() override {
        add_account_row(store, account_a);
        inbox = upsert_folder(store, a, "INBOX", "INBOX", FolderRole::inbox).value();
    }
    // Stores a header row in the inbox with the given uid and raw flag bits and returns its
    // message id, which set_message_tag and the SQL checks take.
    std::int64_t message(std::uint32_t uid, std::int64_t flags = 0) {
        HeaderRecord record;
        record.account_id = a;
        record.folder_id = inbox;
        record.uid = uid;
        record.flags = MessageFlags::from_bits(flags);
        return upsert_headers(store, record).value();
    }
    // value() throws on an error result, so a refused name ends the test at the point of setup.
    Tag tag(std::string_view name) { return insert_tag(store, name, std::nullopt).value(); }
    // Expects an Invalid error and returns its text for comparison. A success returns an empty
    // string, so the caller's comparison fails as well.
    std::string error_text(const std::expected<Tag, StoreError>& result) {
        EXPECT_FALSE(result);
        if (result) return {};
        EXPECT_EQ(result.error().kind, StoreErrorKind::Invalid);
        return result.error().text;
    }
    std::vector<std::string> rows(const std::string& sql) { return query_rows(store, sql); }

    const core::AccountId a = account_id(account_a);
    std::int64_t inbox = 0;
};

TEST_F(TagTest, NamesAreTrimmedUniqueWithoutAsciiCaseAndKeywordsStayFixed) {
    // A name of only whitespace, the ideographic space included, trims to nothing and is refused.
    EXPECT_EQ(error_text(insert_tag(store, " \t\u3000", std::nullopt)), "Der Tag braucht einen Namen.");
    const Tag privat = tag(" Privat ");
    // The first tag gets the first palette colour and a keyword equal to its trimmed name, with
    // both counts zero.
    EXPECT_EQ(privat, (Tag{.id = privat.id, .name = "Privat", .color = "#d9622b", .keyword = "Privat", .total = 0, .unread = 0}));
    // The duplicate check ignores ASCII case, so "privat" clashes with "Privat".
    EXPECT_EQ(error_text(insert_tag(store, "privat", std::nullopt)), "Den Tag \u201Eprivat\u201C gibt es schon.");
    // "Büro" and "BÜRO" can both exist because only ASCII letters are folded, so ü and Ü differ.
    // An explicit colour is accepted.
    EXPECT_TRUE(insert_tag(store, "Büro", std::nullopt));
    EXPECT_TRUE(insert_tag(store, "BÜRO", std::string("#000000")));
    // Some names map through core::tag_to_keyword to a keyword that differs from the name.
    EXPECT_EQ(tag("Junk").keyword, core::tag_to_keyword("Junk"));
    EXPECT_NE(core::tag_to_keyword("Junk"), "Junk");

    // Renaming keeps the keyword, so the next tag of the old name needs a numbered one.
    const Tag first = tag("A");
    EXPECT_EQ(edit_tag(store, first.id, "B", "#123456").value().keyword, "A");
    EXPECT_EQ(tag("A").keyword, "A2");
    // first.id + 1 is the second tag named "A", made just above. Renaming it to "C" frees the name
    // again, but its keyword "A2" stays taken, so the next "A" gets "A3".
    ASSERT_TRUE(edit_tag(store, tag_with_counts(store, first.id + 1).value().id, "C", "#123456"));
    EXPECT_EQ(tag("A").keyword, "A3");

    // A rename to the tag's own name in another case is allowed.
    EXPECT_EQ(edit_tag(store, privat.id, "PRIVAT", "#abcdef").value().name, "PRIVAT");
    // "b" clashes with the first tag, which now carries the name "B".
    EXPECT_EQ(error_text(edit_tag(store, privat.id, "b", "#abcdef")), "Den Tag \u201Eb\u201C gibt es schon.");
    EXPECT_EQ(edit_tag(store, 4242, "Neu", "#abcdef").error().kind, StoreErrorKind::NotFound);
    EXPECT_EQ(tag_with_counts(store, 4242).error().kind, StoreErrorKind::NotFound);
}

TEST_F(TagTest, ColoursFollowThePaletteByTagCount) {
    std::vector<std::string> colors;
    for (int i = 0; i < 9; ++i) colors.push_back(tag("t" + std::to_string(i)).color);
    EXPECT_EQ(colors, (std::vector<std::string>{"#d9622b", "#2f7fd8", "#2e9b5f", "#a855c7", "#c7962a", "#d0457a",
                                                "#1f9aa8", "#7a7f8c", "#d9622b"}));
}

TEST_F(TagTest, CountsLeaveHiddenMessagesOutAndListsGoByName) {
    const Tag work = tag("work");
    const Tag empty = tag("Alpha");
    const auto unread = message(1);
    // Flag bit 1 makes the message count as read. Bit 16 makes it one that the counts leave out.
    const auto read = message(2, 1);
    const auto gone = message(3, 16);
    for (const auto id : {unread, read, gone}) ASSERT_TRUE(set_message_tag(store, id, work.id, true));
    // Setting a tag that is already set adds no second link. Otherwise the total would be 3
    // instead of 2.
    ASSERT_TRUE(set_message_tag(store, unread, work.id, true));
    // Removing a tag that the message never had still succeeds.
    ASSERT_TRUE(set_message_tag(store, read, empty.id, false));

    const auto tags = tags_with_counts(store).value();
    ASSERT_EQ(tags.size(), 2U);
    // The list is ordered by name, so "Alpha" comes before "work". A tag with no messages reports
    // zeros.
    EXPECT_EQ(tags[0], (Tag{.id = empty.id, .name = "Alpha", .color = empty.color, .keyword = "Alpha", .total = 0, .unread = 0}));
    EXPECT_EQ(tags[1].total, 2U);
    EXPECT_EQ(tags[1].unread, 1U);
    // The id list includes the hidden message. It is sorted because the order is not asserted.
    auto ids = tag_message_ids(store, work.id).value();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::int64_t>{unread, read, gone}));

    ASSERT_TRUE(delete_tag_row(store, work.id));
    // A second delete of the same tag still succeeds. The links go with the tag.
    ASSERT_TRUE(delete_tag_row(store, work.id));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM message_tags"), std::vector<std::string>{"0"});
}

TEST_F(TagTest, FolderKeywordFlag) {
    EXPECT_EQ(folder_keywords(store, inbox), false);
    ASSERT_TRUE(set_folder_keywords(store, inbox, true));
    EXPECT_EQ(folder_keywords(store, inbox), true);
    // An unknown folder gives a Sqlite error, not NotFound.
    EXPECT_EQ(folder_keywords(store, 4242).error().kind, StoreErrorKind::Sqlite);
}

TEST_F(TagTest, ServerKeywordsDecideTheTagsOfListedMessages) {
    const auto one = message(1);
    const auto two = message(2);
    const Tag local = tag("Lokal");
    const Tag work = insert_tag(store, "Work", std::nullopt).value();
    // The keyword is set directly so that this tag's name and keyword differ.
    exec_or_fail(store, "UPDATE tags SET keyword = 'arbeit' WHERE id = " + std::to_string(work.id));
    ASSERT_TRUE(set_message_tag(store, one, local.id, true));

    const std::vector<UidKeywords> entries{
        {1, {"Projekt", "$Forwarded", "$Junk", "NotJunk", "projekt", "LOKAL"}},
        {2, {"Work", "ARBEIT"}},
        {77, {"Unbekannt"}},
    };
    EXPECT_EQ(apply_server_keywords(store, inbox, entries), true);
    // "projekt" and "LOKAL" match existing keywords without case, and the "$" keywords and
    // "NotJunk" make no tag. "Work" matches no keyword (the tag named Work holds "arbeit"), so a
    // new tag is made. Its name clashes, so it is named "Work (Work)". "ARBEIT" finds the tag
    // named Work. Uid 77 has no message and is skipped.
    EXPECT_EQ(rows("SELECT name || '=' || keyword FROM tags ORDER BY id"),
              (std::vector<std::string>{"Lokal=Lokal", "Work=arbeit", "Projekt=Projekt", "Work (Work)=Work"}));
    EXPECT_EQ(rows("SELECT m.uid || ':' || t.name FROM message_tags mt JOIN messages m ON m.id = mt.message_id "
                   "JOIN tags t ON t.id = mt.tag_id ORDER BY m.uid, t.id"),
              (std::vector<std::string>{"1:Lokal", "1:Projekt", "2:Work", "2:Work (Work)"}));
    // The same entries again change nothing, so the call reports false.
    EXPECT_EQ(apply_server_keywords(store, inbox, entries), false);

    // The server no longer reports the keyword: the tag leaves the message.
    const std::vector<UidKeywords> cleared{{1, {}}};
    // An empty keyword list for uid 1 removes all of its tags, the locally set "Lokal" included.
    EXPECT_EQ(apply_server_keywords(store, inbox, cleared), true);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM message_tags WHERE message_id = " + std::to_string(one)),
              std::vector<std::string>{"0"});
    EXPECT_EQ(apply_server_keywords(store, inbox, std::vector<UidKeywords>{}), false);
    (void)two;
}

TEST_F(TagTest, AFailingStatementRollsBackTheWholeReconciliation) {
    message(1);
    message(2);
    const Tag local = tag("Lokal");
    const std::string before_tags = "SELECT id || name || keyword || color FROM tags ORDER BY id";
    const auto tags_before = rows(before_tags);
    // The second message's insert fails after the first message was reconciled and new tags made.
    exec_or_fail(store, "CREATE TEMP TRIGGER refuse BEFORE INSERT ON message_tags "
                        "WHEN NEW.message_id = (SELECT id FROM messages WHERE uid = 2) "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Uid 1 would create the tag "Neu" and two links before the trigger refuses uid 2's insert.
    const std::vector<UidKeywords> entries{{1, {"Neu", "Lokal"}}, {2, {"Lokal"}}};
    const auto result = apply_server_keywords(store, inbox, entries);
    ASSERT_FALSE(result);
    // The trigger's message comes back as a Sqlite error.
    EXPECT_EQ(result.error(), StoreError::sqlite("refused"));
    EXPECT_EQ(rows(before_tags), tags_before);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM message_tags"), std::vector<std::string>{"0"});
    // The failed reconciliation leaves no transaction open on the connection.
    EXPECT_FALSE(store.in_transaction());
    (void)local;
}

}  // namespace
}  // namespace ombrelin::store::test
