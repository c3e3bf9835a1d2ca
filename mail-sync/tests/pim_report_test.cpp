// The report of provider outcomes: the warning, pim_failed and the access block.
#include "pim_fixture.hpp"

namespace ombrelin::sync::test {
namespace {

using core::CoreError;

// Builds the single PimFailed event that a reported failure is expected to send, carrying the same
// display text that the warn line shows.
std::vector<core::SyncEvent> failed(const core::AccountId& account, const std::string& message) {
    return {core::SyncEvent(core::sync_event::PimFailed{account, message})};
}

// Each row builds a fresh pair of accounts, so no block carries over from an earlier row. In the
// rows, only an auth error sets the block and a success lifts it, while network, not_found and
// invalid_input errors leave it as it was.
TEST_F(PimTest, EveryOutcomeIsReportedAndOnlyRefusalsBlock) {
    struct Row {
        std::string name;
        bool blocked_before;
        std::optional<CoreError> error;
        bool blocked_after;
        std::string shown;  // the display text of the failure, empty for a success
    };
    const std::vector<Row> rows{
        {"a refusal blocks", false, CoreError::auth("Google verweigert den Zugriff: nein"), true,
         "authentication failed: Google verweigert den Zugriff: nein"},
        {"a refusal of a blocked account keeps it blocked", true, CoreError::auth("again"), true,
         "authentication failed: again"},
        {"a network failure leaves the block", true, CoreError::network("Google 503 Service Unavailable: later"), true,
         "network: Google 503 Service Unavailable: later"},
        {"a network failure does not block", false, CoreError::network("timed out"), false, "network: timed out"},
        {"not found neither blocks nor lifts", true, CoreError::not_found("gone"), true, "not found: gone"},
        {"invalid input neither blocks nor lifts", false,
         CoreError::invalid_input("Das Ende muss nach dem Beginn liegen."), false,
         "invalid input: Das Ende muss nach dem Beginn liegen."},
        {"a success lifts the block", true, std::nullopt, false, ""},
        {"a success of an account that is not blocked", false, std::nullopt, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const core::AccountId account = core::new_id();
        const core::AccountId other = core::new_id();
        // The unrelated account is blocked first, so each row can check that reporting on
        // `account` changes only that account's block.
        engine->set_pim_blocked(other, true);
        if (row.blocked_before) engine->set_pim_blocked(account, true);
        // pim_lines keeps growing across rows, so only the lines added after this count are
        // compared below.
        const std::size_t lines_before = pim_lines().size();

        // A default-constructed expected<void> holds a value, so rows without an error report a
        // success.
        std::expected<void, CoreError> outcome;
        if (row.error) outcome = std::unexpected(*row.error);
        // Whatever it logs or blocks, report_pim_error hands its argument back unchanged.
        EXPECT_EQ(report_pim_error(*engine, account, outcome), outcome);

        EXPECT_EQ(is_pim_blocked(*engine, account), row.blocked_after);
        EXPECT_TRUE(is_pim_blocked(*engine, other)) << "another account's block stays";
        const std::vector<std::string> lines = pim_lines();
        // Takes the tail that starts at lines_before. For example, with 3 lines before and 4
        // after, new_lines holds only the fourth.
        const std::vector<std::string> new_lines(lines.begin() + static_cast<std::ptrdiff_t>(lines_before), lines.end());
        if (row.error) {
            // A failure gives exactly one line, laid out as "warn calendar/contacts: " + display
            // text + " account=" + id.
            EXPECT_EQ(new_lines, std::vector<std::string>{"warn calendar/contacts: " + row.shown + " account=" +
                                                          core::to_string(account)});
            EXPECT_EQ(events(), failed(account, row.shown));
        } else {
            // A success writes no line and sends no event, whether or not it lifts a block.
            EXPECT_TRUE(new_lines.empty());
            EXPECT_TRUE(events().empty());
        }
    }
}

// report_pim_error also accepts an expected that carries a value, here a Contact, and returns it
// equal to what it was given.
TEST_F(PimTest, ASuccessIsHandedBackWithItsValue) {
    const core::AccountId account = core::new_id();
    // The account starts blocked so the success below can be seen to lift the block.
    engine->set_pim_blocked(account, true);
    store::Contact contact;
    contact.id = 42;
    contact.account_id = account;
    contact.remote_id = "people/c1";
    contact.name = "Anna Berg";
    contact.fields.given_name = "Anna";
    const std::expected<store::Contact, CoreError> outcome(contact);
    EXPECT_EQ(report_pim_error(*engine, account, outcome), outcome);
    EXPECT_FALSE(is_pim_blocked(*engine, account));
    EXPECT_TRUE(events().empty());

    // A refusal right after the success blocks the same account again.
    const std::expected<store::Contact, CoreError> refused(std::unexpected(CoreError::auth("nein")));
    EXPECT_EQ(report_pim_error(*engine, account, refused), refused);
    EXPECT_TRUE(is_pim_blocked(*engine, account));
}

// A freshly made id has never been blocked, so it is reported as not blocked.
TEST_F(PimTest, NoAccountIsBlockedAtFirst) {
    EXPECT_FALSE(is_pim_blocked(*engine, core::new_id()));
}

}  // namespace
}  // namespace ombrelin::sync::test
