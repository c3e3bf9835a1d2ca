/*
 * Runs the mail store end to end through a shared, locked store. Header batches are written with
 * with_cache_store_headers and fetched message bytes with store_fetched_body. The results are read
 * back through the listing, search, body, attachment and raw-source loaders, or checked as raw
 * rows. The fixture adds a Sent folder to account a, and fetched derives each header's size,
 * message id and date from its uid. Tests cover snippets, attachment flags, contact harvesting,
 * refused bodies, reused row ids and a poisoned lock.
 */
#include "store_fixture.hpp"

#include "mail_store/address_book.hpp"
#include "mail_store/attachments.hpp"
#include "mail_store/compound_access.hpp"
#include "mail_store/fetched_records.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ombrelin::store::test {
namespace {

using core::FolderRole;
using namespace std::chrono_literals;

// Throws when the file cannot be opened, so a missing fixture fails the test instead of yielding
// empty bytes.
std::vector<std::uint8_t> read_fixture(const char* name) {
    std::ifstream file(std::string(OMBRELIN_STORE_TEST_DATA) + "/" + name, std::ios::binary);
    if (!file) throw std::runtime_error(std::string("missing fixture ") + name);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The size is 1000 + uid, so uid 1 gives the 1001 checked below. The date advances one hour per
// uid, so higher uids list first. Sender and recipients are the same for every header.
core::FetchedHeader fetched(std::uint32_t uid, std::string subject, std::vector<std::string> keywords = {}) {
    core::FetchedHeader header;
    header.uid = uid;
    header.keywords = std::move(keywords);
    header.size = 1000 + uid;
    header.summary.subject = std::move(subject);
    header.summary.message_id = "m" + std::to_string(uid) + "@example.org";
    header.summary.from = core::Address{.name = "Jörg Müller", .email = "joerg@example.org"};
    header.summary.to = {core::Address{.name = "Anna", .email = "anna@example.org"}};
    header.summary.cc = {core::Address{.name = std::nullopt, .email = "carl@example.org"}};
    header.summary.date = std::chrono::sys_days{2024y / 5 / 1} + std::chrono::hours(uid);
    return header;
}

class StoreEndToEndTest : public SharedStoreFixture {
protected:
    void SetUp() override {
        SharedStoreFixture::SetUp();
        // The base SetUp runs first so that the store and account a exist before the Sent folder
        // is added.
        sent = with_cache(*shared, [&](Connection& c) {
                   return upsert_folder(c, a, "Sent", "Sent", FolderRole::sent);
               }).value();
        account = find_account(*shared, a).value();
    }
    std::vector<MessageSummary> inbox_page() {
        return with_cache_list_messages(*shared, core::Scope::folder(inbox), core::MessageFilter::all, std::nullopt).value();
    }

    std::int64_t sent = 0;
    Account account;
};

TEST_F(StoreEndToEndTest, FetchedHeadersAndABodyAreListedSearchedAndLoaded) {
    const std::vector<core::FetchedHeader> headers{fetched(1, "Quartalsbericht", {"Projekt", "$Forwarded"}),
                                                   fetched(2, "Mittagessen")};
    // The last flag lets the batch set message tags from the keywords, as the re-store below
    // shows.
    ASSERT_TRUE(with_cache_store_headers(*shared, headers, account, inbox, false, true));

    auto page = inbox_page();
    ASSERT_EQ(page.size(), 2U);
    // Uid 2 has the later date, so it lists first.
    EXPECT_EQ(page[0].subject, "Mittagessen");
    const MessageSummary report = page[1];
    EXPECT_EQ(report.subject, "Quartalsbericht");
    EXPECT_EQ(report.size, 1001U);
    // Only 'Projekt' becomes a tag; '$Forwarded' does not.
    EXPECT_EQ(report.tags.size(), 1U);
    EXPECT_EQ(report.snippet, "");
    // Outside a sent folder only the sender is harvested. It is seen twice, once per header, and
    // never counted as sent.
    EXPECT_EQ(rows("SELECT email || ' ' || times_seen || ' ' || times_sent FROM contacts"),
              std::vector<std::string>{"joerg@example.org 2 0"});

    // Before the body arrives the search knows subject and people only.
    EXPECT_TRUE(with_cache_search_messages(*shared, "köln", std::nullopt).value().empty());
    ASSERT_TRUE(store_fetched_body(*shared, report.id, read_fixture("report_with_attachment.eml")));

    // Both words must match. 'KOLN' finds 'Köln' in the body, so matching ignores case and
    // diacritics, and the account filter keeps account a.
    const auto found = with_cache_search_messages(*shared, "KOLN bericht", a).value();
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].id, report.id);
    // The snippet skips the quoted '>' line and joins the remaining lines with a space.
    EXPECT_EQ(found[0].snippet, "Hallo Anna, anbei der Bericht mit den Zahlen für Köln.");
    EXPECT_TRUE(found[0].has_attachments);

    const auto body = with_cache(*shared, [&](Connection& c) { return load_body(c, report.id); }).value();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->text_plain, "> Wie sieht es aus?\r\nHallo Anna,\r\nanbei der Bericht mit den Zahlen für Köln.");
    ASSERT_TRUE(body->text_html);
    EXPECT_NE(body->text_html->find("<b>Bericht</b>"), std::string::npos);
    const auto attachments = with_cache(*shared, [&](Connection& c) { return list_attachments(c, report.id); }).value();
    ASSERT_EQ(attachments.size(), 2U);
    // The inline image with its Content-ID comes first, then the PDF as a real attachment.
    EXPECT_EQ(attachments[0].content_id, "logo@example.org");
    EXPECT_TRUE(attachments[0].is_inline);
    EXPECT_EQ(attachments[1].filename, "bericht.pdf");
    EXPECT_EQ(attachments[1].mime_type, "application/pdf");
    EXPECT_FALSE(attachments[1].is_inline);
    const auto raw = with_cache(*shared, [&](Connection& c) { return load_raw_source(c, report.id); }).value();
    // The raw source is the fetched bytes, unchanged.
    EXPECT_EQ(raw, read_fixture("report_with_attachment.eml"));

    // The same headers again change nothing; the server dropping a keyword drops the tag.
    const std::vector<core::FetchedHeader> again{fetched(1, "Quartalsbericht"), fetched(2, "Mittagessen")};
    // With the last flag false, the stored tag stays even though its keyword is gone. With the
    // flag true in the next call, the tag is dropped.
    ASSERT_TRUE(with_cache_store_headers(*shared, again, account, inbox, false, false));
    EXPECT_EQ(inbox_page()[1].tags.size(), 1U);
    ASSERT_TRUE(with_cache_store_headers(*shared, again, account, inbox, false, true));
    EXPECT_TRUE(inbox_page()[1].tags.empty());
    // Re-storing the same uids adds no rows.
    EXPECT_EQ(inbox_page().size(), 2U);
}

TEST_F(StoreEndToEndTest, SentFolderHarvestsTheRecipientsAndHeadersWithoutDateTakeTheServerDate) {
    core::FetchedHeader header = fetched(3, "Antwort");
    header.summary.date.reset();
    // With no Date header, the server's internal date is stored as its UTC instant, without
    // applying the offset.
    header.internal_date = core::OffsetDateTime{.utc = std::chrono::sys_days{2023y / 1 / 2}, .offset_minutes = 60};
    core::FetchedHeader no_dates = fetched(4, "Ohne Datum");
    no_dates.summary.date.reset();
    no_dates.summary.from.reset();
    // The first flag marks a sent folder. Each to and cc address is counted as sent once per
    // header, so twice each, while the sender is not counted at all.
    ASSERT_TRUE(with_cache_store_headers(*shared, std::vector{header, no_dates}, account, sent, true, false));
    EXPECT_EQ(rows("SELECT email || ' ' || times_seen || ' ' || times_sent FROM contacts ORDER BY email"),
              (std::vector<std::string>{"anna@example.org 0 2", "carl@example.org 0 2"}));
    EXPECT_EQ(rows("SELECT date FROM messages ORDER BY uid").front(), "2023-01-02T00:00:00Z");
    // In the inbox this header adds no contact, because it has no sender, so the count stays 2.
    ASSERT_TRUE(with_cache_store_headers(*shared, std::vector{no_dates}, account, inbox, false, false));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM contacts"), std::vector<std::string>{"2"});
}

TEST_F(StoreEndToEndTest, BodiesPickTheirTextPreviewAndAttachmentFlag) {
    const std::vector<core::FetchedHeader> headers{fetched(1, "html"), fetched(2, "inline only"), fetched(3, "long"),
                                                   fetched(4, "no parts")};
    ASSERT_TRUE(with_cache_store_headers(*shared, headers, account, inbox, false, false));
    const auto page = inbox_page();
    const auto id_of = [&](std::string_view subject) {
        return std::find_if(page.begin(), page.end(), [&](const auto& s) { return s.subject == subject; })->id;
    };
    // For HTML-only text, entities are decoded, <br> becomes a line break and runs of spaces
    // collapse to one, as the expected row shows.
    const auto html = store_fetched_body(*shared, id_of("html"),
                                         bytes("Subject: h\r\nContent-Type: text/html\r\n\r\n<p>Gr&uuml;&szlig;e<br>aus   Berlin</p>"));
    ASSERT_TRUE(html) << core::fmt_core_error(html.error());
    // An inline image on its own does not set has_attachments.
    ASSERT_TRUE(store_fetched_body(
        *shared, id_of("inline only"),
        bytes("Subject: i\r\nContent-Type: multipart/related; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nBild\r\n"
              "--b\r\nContent-Type: image/png\r\nContent-Disposition: inline\r\nContent-ID: <i@x>\r\n\r\nPNG\r\n--b--\r\n")));
    // With 201 characters, the snippet keeps 200 and appends an ellipsis, while text_plain holds
    // all of them.
    const std::string long_text(201, 'x');
    ASSERT_TRUE(store_fetched_body(*shared, id_of("long"), bytes("Subject: x\r\n\r\n" + long_text)));
    // A multipart whose body holds no delimiter line: its text is the body.
    ASSERT_TRUE(store_fetched_body(*shared, id_of("no parts"),
                                   bytes("Subject: n\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
                                         "Ihre Nachricht kam nicht an.\r\n")));

    EXPECT_EQ(rows("SELECT m.subject || '|' || m.snippet || '|' || m.has_attachments || '|' || b.text_plain "
                   "FROM messages m JOIN message_bodies b ON b.message_id = m.id ORDER BY m.uid"),
              (std::vector<std::string>{"html|Grüße aus Berlin|0|Grüße\naus Berlin",
                                        "inline only|Bild|0|Bild",
                                        "long|" + std::string(200, 'x') + "…|0|" + long_text,
                                        "no parts|Ihre Nachricht kam nicht an.|0|Ihre Nachricht kam nicht an.\n"}));
}

// A body goes only to a message that is still stored, and empty bytes only to a message that the
// server gave no size; either refusal writes nothing.
TEST_F(StoreEndToEndTest, ABodyNeedsItsMessageAndEmptyBytesNeedAnEmptyMessage) {
    core::FetchedHeader without_size = fetched(2, "leer");
    without_size.size = 0;
    ASSERT_TRUE(with_cache_store_headers(*shared, std::vector{fetched(1, "Bericht"), without_size}, account, inbox,
                                         false, false));
    const auto page = inbox_page();
    ASSERT_EQ(page.size(), 2U);
    // Uid 2 has the later date and lists first, so page[0] is the size-0 message.
    const std::int64_t empty = page[0].id;
    const std::int64_t sized = page[1].id;

    // Empty bytes for a message the server gave a size are refused as FetchedBody::empty. For the
    // size-0 message they are stored, and its body_state is set to 1.
    EXPECT_EQ(store_fetched_body(*shared, sized, bytes("")), FetchedBody::empty);
    EXPECT_EQ(store_fetched_body(*shared, empty, bytes("")), FetchedBody::stored);
    EXPECT_EQ(rows("SELECT uid || '|' || body_state FROM messages ORDER BY uid"), (std::vector<std::string>{"1|0", "2|1"}));

    ASSERT_TRUE(with_cache(*shared, [&](Connection& c) { return delete_message(c, sized); }));
    // A deleted or never-existing id gives message_gone. The expected rows show only the empty
    // body stored, and no attachment rows from the refused fixture.
    EXPECT_EQ(store_fetched_body(*shared, sized, read_fixture("report_with_attachment.eml")), FetchedBody::message_gone);
    EXPECT_EQ(store_fetched_body(*shared, 999'999, bytes("Subject: x\r\n\r\nText")), FetchedBody::message_gone);
    EXPECT_EQ(rows("SELECT message_id FROM message_bodies"), std::vector<std::string>{std::to_string(empty)});
    EXPECT_EQ(rows("SELECT COUNT(*) FROM attachments"), std::vector<std::string>{"0"});
}

// The newest row's id is given again to the next message stored after it was deleted: a body
// fetched for the deleted message must not land on its successor.
TEST_F(StoreEndToEndTest, ABodyFetchedForADeletedMessageSkipsTheMessageThatTookItsId) {
    ASSERT_TRUE(with_cache_store_headers(*shared, std::vector{fetched(3, "alt")}, account, inbox, false, false));
    const std::int64_t old_id = inbox_page()[0].id;
    ASSERT_TRUE(with_cache(*shared, [&](Connection& c) { return delete_message(c, old_id); }));
    ASSERT_TRUE(with_cache_store_headers(*shared, std::vector{fetched(4, "neu")}, account, inbox, false, false));
    // The new row has reused the deleted message's id.
    ASSERT_EQ(inbox_page()[0].id, old_id);

    // FetchedFrom names the folder and uid the bytes were fetched for. The row under old_id now
    // holds uid 4, so uid 3's body is refused and nothing is written.
    EXPECT_EQ(store_fetched_body(*shared, old_id, read_fixture("report_with_attachment.eml"), FetchedFrom{inbox, 3}),
              FetchedBody::message_gone);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM message_bodies"), std::vector<std::string>{"0"});
    // With the matching uid, the body is stored on the new message.
    EXPECT_EQ(store_fetched_body(*shared, old_id, bytes("Subject: neu\r\n\r\nText"), FetchedFrom{inbox, 4}),
              FetchedBody::stored);
    EXPECT_EQ(rows("SELECT m.uid || '|' || b.text_plain FROM messages m JOIN message_bodies b ON b.message_id = m.id"),
              std::vector<std::string>{"4|Text"});
}

// Bytes that are no mail at all are still stored, as the body text they are; a poisoned lock then
// refuses every write.
TEST_F(StoreEndToEndTest, BytesWithoutHeadersAreStoredAndAPoisonedLockRefusesWrites) {
    ASSERT_TRUE(with_cache_store_headers(*shared, std::vector{fetched(1, "x")}, account, inbox, false, false));
    const auto id = inbox_page()[0].id;
    // Bytes without headers are stored as they are, as both the body text and the snippet.
    ASSERT_TRUE(store_fetched_body(*shared, id, bytes("\x01\x02 not mail")));
    EXPECT_EQ(rows("SELECT b.text_plain, m.snippet FROM message_bodies b JOIN messages m ON m.id = b.message_id"),
              std::vector<std::string>{"\x01\x02 not mail|\x01\x02 not mail"});
    // An exception leaving with_cache poisons the lock.
    EXPECT_THROW((void)with_cache(*shared, [](Connection&) -> std::expected<void, StoreError> {
        throw std::logic_error("defect");
    }),
                 std::logic_error);
    // Once the lock is poisoned, body and header writes both fail with the poisoned-lock storage
    // error.
    EXPECT_EQ(store_fetched_body(*shared, id, bytes("Subject: fine\r\n\r\nbody")).error(),
              core::CoreError::storage("cache lock poisoned"));
    EXPECT_EQ(with_cache_store_headers(*shared, std::vector{fetched(2, "y")}, account, inbox, false, false).error(),
              core::CoreError::storage("cache lock poisoned"));
}

}  // namespace
}  // namespace ombrelin::store::test
