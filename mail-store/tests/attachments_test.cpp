// Attachment rows, raw sources, reply material and the UIDs of a folder.

#include "store_fixture.hpp"

#include "mail_store/attachments.hpp"

namespace ombrelin::store::test {
namespace {

// Builds an attachment with only the part index and MIME type set, so each test sets just the
// fields it checks.
StoredAttachment attachment(std::uint64_t index, std::string mime_type) {
    StoredAttachment made;
    made.index = index;
    made.mime_type = std::move(mime_type);
    return made;
}

// Every test starts with one account, its INBOX and one message with UID 1; folder and message
// hold the row ids those rows got.
class AttachmentTest : public StoreTest {
protected:
    void SetUp() override {
        add_account_row(store, account_a);
        folder = add_folder_row(store, account_a, "INBOX");
        message = add_message_row(store, account_a, folder, 1);
    }
    std::int64_t folder = 0;
    std::int64_t message = 0;
};

// The second call with the same two attachments in swapped order leaves two rows, not four, so a
// replacement drops the old list. A list of one and then an empty list shrink it to one row and to
// none.
TEST_F(AttachmentTest, ReplacingAttachmentsReplacesTheWholeList) {
    StoredAttachment pdf = attachment(3, "application/pdf");
    pdf.filename = "Rechnung.pdf";
    pdf.size = 1234;
    StoredAttachment logo = attachment(0, "image/png");
    logo.content_id = "logo@x";
    logo.is_inline = true;
    ASSERT_TRUE(replace_attachments(store, message, std::vector{pdf, logo}));
    ASSERT_TRUE(replace_attachments(store, message, std::vector{logo, pdf}));
    const auto listed = list_attachments(store, message);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2U);
    EXPECT_EQ((*listed)[0].content_id, "logo@x");  // list order
    EXPECT_TRUE((*listed)[0].is_inline);
    EXPECT_EQ((*listed)[1].index, 3U);
    EXPECT_EQ((*listed)[1].message_id, message);
    EXPECT_EQ((*listed)[1].filename, "Rechnung.pdf");
    // Row ids follow the order given, and index 3 is stored as the text part_id "3".
    EXPECT_EQ(query_rows(store, "SELECT part_id FROM attachments ORDER BY id"), (std::vector<std::string>{"0", "3"}));

    ASSERT_TRUE(replace_attachments(store, message, std::vector{pdf}));
    EXPECT_EQ(list_attachments(store, message)->size(), 1U);
    ASSERT_TRUE(replace_attachments(store, message, {}));
    EXPECT_EQ(list_attachments(store, message)->size(), 0U);
}

// Neither failure may touch the existing row of part 1. In the second, the trigger aborts only on
// part '9', after part 2 was already inserted, so the delete and that insert are undone together.
TEST_F(AttachmentTest, FailedReplacementKeepsThePreviousRows) {
    const StoredAttachment pdf = attachment(1, "application/pdf");
    ASSERT_TRUE(replace_attachments(store, message, std::vector{pdf}));
    const auto failed = replace_attachments(store, message + 100, std::vector{pdf});  // no such message
    ASSERT_FALSE(failed);
    exec_or_fail(store, "CREATE TRIGGER refuse BEFORE INSERT ON attachments WHEN NEW.part_id = '9' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const auto refused = replace_attachments(
        store, message, std::vector{attachment(2, "a/b"), attachment(9, "a/b")});
    // The text given to RAISE comes back as the text of a Sqlite error.
    EXPECT_EQ(refused, std::unexpected(StoreError::sqlite("refused")));
    EXPECT_EQ(query_rows(store, "SELECT part_id FROM attachments"), std::vector<std::string>{"1"});
}

// Only plain decimal digits, with an optional leading plus, that fit in 64 bits read back as a
// number. One past the maximum, a decimal point, empty text, a bare sign, a minus, trailing
// letters and a leading space all read as 0, not as an error.
TEST_F(AttachmentTest, PartIdsReadBackAsIndexesOrZero) {
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"'0'", 0}, {"'17'", 17}, {"'+5'", 5}, {"'18446744073709551615'", 18446744073709551615U},
        {"'18446744073709551616'", 0}, {"'2.1'", 0}, {"''", 0}, {"'+'", 0}, {"'-'", 0}, {"'-3'", 0}, {"'3a'", 0}, {"' 3'", 0},
    };
    for (const auto& [part_id, index] : cases) {
        // The table is emptied each time so front() is the row just written; part_id is spliced in
        // with its quotes as the exact stored text.
        exec_or_fail(store, "DELETE FROM attachments; INSERT INTO attachments (message_id, part_id, mime_type) VALUES (" +
                                std::to_string(message) + ", " + part_id + ", 'a/b')");
        const auto listed = list_attachments(store, message);
        ASSERT_TRUE(listed) << part_id;
        EXPECT_EQ(listed->front().index, index) << part_id;
    }
    // Unlike a bad part_id, text in the size column fails the whole listing.
    exec_or_fail(store, "DELETE FROM attachments; INSERT INTO attachments (message_id, part_id, mime_type, size) VALUES (" +
                            std::to_string(message) + ", '1', 'a/b', 'large')");
    EXPECT_EQ(list_attachments(store, message).error().kind, StoreErrorKind::Sqlite);
}

// Before a message_bodies row exists, setting the raw source succeeds but stores nothing. After
// the row exists, bytes with a zero and 0xff come back unchanged, and a raw column holding text is
// a Sqlite error.
TEST_F(AttachmentTest, RawSourceNeedsTheBodyRowFirst) {
    const Bytes raw{'F', 'r', 'o', 'm', ':', 0x00, 0xff};
    ASSERT_TRUE(set_raw_source(store, message, raw));
    EXPECT_EQ(load_raw_source(store, message).value(), std::nullopt);

    exec_or_fail(store, "INSERT INTO message_bodies (message_id, text_plain) VALUES (" + std::to_string(message) + ", 'x')");
    EXPECT_EQ(load_raw_source(store, message).value(), std::nullopt);
    ASSERT_TRUE(set_raw_source(store, message, raw));
    EXPECT_EQ(load_raw_source(store, message).value(), raw);
    exec_or_fail(store, "UPDATE message_bodies SET raw = 'text'");
    EXPECT_EQ(load_raw_source(store, message).error().kind, StoreErrorKind::Sqlite);
}

// Neither a message without a body row nor an unknown message id is an error; both give an empty
// ReplySource. A JSON array holding a number instead of strings is a Json error.
TEST_F(AttachmentTest, ReplySourceOfStoredAndMissingMessages) {
    EXPECT_EQ(load_reply_source(store, message), ReplySource{});
    EXPECT_EQ(load_reply_source(store, message + 100), ReplySource{});
    exec_or_fail(store, R"(UPDATE messages SET references_json = '["a@x","b@y"]')");
    exec_or_fail(store, "INSERT INTO message_bodies (message_id, text_plain) VALUES (" + std::to_string(message) + ", 'Hallo')");
    EXPECT_EQ(load_reply_source(store, message), (ReplySource{{"a@x", "b@y"}, "Hallo"}));
    exec_or_fail(store, R"(UPDATE messages SET references_json = '[1]')");
    EXPECT_EQ(load_reply_source(store, message).error().kind, StoreErrorKind::Json);
}

// The set holds the UIDs of this folder only, including a row with flag bit 16 and the largest
// 32-bit UID. An empty folder gives an empty set, and a stored UID of -1 fails the read instead of
// wrapping.
TEST_F(AttachmentTest, FolderUidsAreEveryStoredRow) {
    const auto other = add_folder_row(store, account_a, "Archive");
    add_message_row(store, account_a, folder, 4294967295U, 16);  // deleted ones count too
    add_message_row(store, account_a, other, 9);
    EXPECT_EQ(folder_uids(store, folder), (std::unordered_set<std::uint32_t>{1, 4294967295U}));
    EXPECT_EQ(folder_uids(store, add_folder_row(store, account_a, "Empty"))->size(), 0U);
    exec_or_fail(store, "UPDATE messages SET uid = -1 WHERE uid = 9");
    EXPECT_EQ(folder_uids(store, other).error().kind, StoreErrorKind::Sqlite);
}

}  // namespace
}  // namespace ombrelin::store::test
