// Creating and renaming tags: names trimmed and unique without regard to ASCII case, keywords
// fixed at creation and numbered while taken, colours from the palette.

#include "command_fixture.hpp"

#include <mail_core/unicode.hpp>

#include <algorithm>
#include <optional>

namespace ombrelin::app::test {
namespace {

// Helpers that send tag commands and return the answer as parsed JSON.
class Tags : public CommandTest {
protected:
    // A refused call records a non-fatal failure with the command and payload and returns an empty
    // object, so the test goes on and later checks fail on their own.
    nlohmann::json tag(const std::string& command, const std::string& payload) {
        const auto answer = call(command, payload);
        if (!answer) {
            ADD_FAILURE() << command << " " << payload << ": " << answer.error();
            return nlohmann::json::object();
        }
        return nlohmann::json::parse(*answer);
    }
    nlohmann::json create(const std::string& name) { return tag("create_tag", R"({"name": )" + quoted(name) + "}"); }
};

TEST_F(Tags, NamesAreTrimmedAndUniqueWithoutRegardToAsciiCase) {
    // The spaces around the name are trimmed before it is stored and answered.
    const auto urlaub = create("  Urlaub ");
    EXPECT_EQ(urlaub.at("name"), "Urlaub");
    // `urlaub` differs from the stored `Urlaub` only in ASCII case and counts as the same name;
    // the refusal quotes the name as given.
    EXPECT_EQ(call("create_tag", R"({"name": "urlaub"})"),
              refused("invalid input: Den Tag \u201Eurlaub\u201C gibt es schon."));
    // A name of white space only trims to nothing and is refused.
    EXPECT_EQ(call("create_tag", R"({"name": " \t"})"), refused("invalid input: Der Tag braucht einen Namen."));
    const auto id = std::to_string(urlaub.at("id").get<std::int64_t>());
    // Renaming a tag to another case of its own name is allowed. The keyword stays the one fixed
    // at creation, and the counts are 0 because no message carries the tag.
    EXPECT_EQ(tag("update_tag", R"({"id": )" + id + R"(, "name": "URLAUB", "color": "#000000"})"),
              nlohmann::json::parse(R"({"id": )" + id +
                                    R"(, "name": "URLAUB", "color": "#000000", "keyword": "Urlaub", "total": 0, "unread": 0})"));
    // Updating an id that does not exist is refused as a missing record.
    EXPECT_EQ(call("update_tag", R"({"id": 999999, "name": "x", "color": "#000000"})"), refused("not found: record"));
    const auto all = nlohmann::json::parse(call("tags").value());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].at("name"), "URLAUB");
}

TEST_F(Tags, KeywordsComeFromTheNameAndAreNumberedWhileTaken) {
    // A plain ASCII word is used as its own keyword. A name with a space, a non-ASCII letter or
    // one of the words listed here gets a `$ob_` form instead.
    const std::pair<std::string, std::string> keywords[] = {
        {"Wichtig", "Wichtig"},
        {"zu tun", "$ob_7a752074756e"},
        {"M\u00FCll", "$ob_4dc3bc6c6c"},
        {"junk", "$ob_6a756e6b"},
        {"Forwarded", "$ob_466f72776172646564"},
    };
    for (const auto& [name, keyword] : keywords) EXPECT_EQ(create(name).at("keyword"), keyword) << name;

    // The keyword stays taken after a rename: `Alpha` renamed to `Beta` still holds `Alpha`, so a
    // new `Alpha` gets `Alpha2`.
    const auto alpha = create("Alpha");
    tag("update_tag", R"({"id": )" + std::to_string(alpha.at("id").get<std::int64_t>()) +
                          R"(, "name": "Beta", "color": "#111111"})");
    const auto second = create("Alpha");
    EXPECT_EQ(second.at("keyword"), "Alpha2");
    tag("update_tag", R"({"id": )" + std::to_string(second.at("id").get<std::int64_t>()) +
                          R"(, "name": "Gamma", "color": "#111111"})");
    // `ALPHA` collides with `Alpha` regardless of case, and `Alpha2` is still held by the tag
    // renamed to `Gamma`, so it gets `ALPHA3`.
    const auto third = create("ALPHA");
    EXPECT_EQ(third.at("keyword"), "ALPHA3");
    // Deleting the tags holding `Alpha` and `ALPHA3` frees the plain keyword. The new `Alpha`
    // takes it unnumbered, even though `Alpha2` is still in use.
    for (const auto* deleted : {&alpha, &third}) {
        EXPECT_EQ(call("delete_tag", R"({"id": )" + std::to_string(deleted->at("id").get<std::int64_t>()) + "}"),
                  answered("null"));
    }
    EXPECT_EQ(create("Alpha").at("keyword"), "Alpha");
}

TEST_F(Tags, ColoursFollowThePaletteByTheNumberOfTags) {
    const std::vector<std::string> palette{"#d9622b", "#2f7fd8", "#2e9b5f", "#a855c7",
                                           "#c7962a", "#d0457a", "#1f9aa8", "#7a7f8c"};
    // The colour is the palette entry at the number of existing tags modulo 8, so tags 0 to 7 take
    // the eight colours in order.
    for (std::size_t i = 0; i < palette.size(); ++i) EXPECT_EQ(create("T" + std::to_string(i)).at("color"), palette[i]);
    // The ninth tag finds 8 tags; 8 mod 8 gives the first colour again.
    EXPECT_EQ(create("T8").at("color"), "#d9622b");
    // A given colour is kept as written, case and short form included.
    EXPECT_EQ(tag("create_tag", R"({"name": "Eigen", "color": "#AbC"})").at("color"), "#AbC");
    // A null colour falls back to the palette. Ten tags exist by now (T0 to T8 and Eigen), and 10
    // mod 8 = 2 gives the third entry.
    EXPECT_EQ(tag("create_tag", R"({"name": "Null", "color": null})").at("color"), "#2e9b5f");
}

// Every list of tags carries every name and colour, so both are bounded: a name of at most 100
// characters, a colour of "#" and 3, 4, 6 or 8 hexadecimal digits. Nothing is stored otherwise.
TEST_F(Tags, OverlongNamesAndColoursThatAreNoColoursAreRefused) {
    // Every case also tries to update this tag, which must come out of all of them unchanged.
    const auto kept = create("Bleibt");
    const std::string id = std::to_string(kept.at("id").get<std::int64_t>());
    const std::string long_name = "Der Name des Tags ist zu lang (h\u00F6chstens 100 Zeichen).";
    const std::string hundred(100, 'x');
    std::string umlauts;
    // Each umlaut is two UTF-8 bytes, so these 100 characters are 200 bytes. The limit counts
    // characters, so they are accepted.
    for (int i = 0; i < 100; ++i) umlauts += "\u00E4";
    // A million bytes checks the refusal on an oversized name and colour, and the shortened quote
    // of the colour.
    const std::string huge(1'000'000, 'y');
    struct Case {
        std::string name;
        std::optional<std::string> color;
        std::optional<std::string> refusal;  // none: accepted
    };
    // A colour refusal quotes the given text. A long one is cut to 40 characters plus an ellipsis.
    const Case cases[] = {
        {hundred, std::nullopt, std::nullopt},
        {"  " + umlauts + "  ", "#12345678", std::nullopt},
        {hundred + "x", std::nullopt, long_name},
        {umlauts + "\u00E4", "#000000", long_name},
        {huge, "#000000", long_name},
        {"Farbe", "nicht gepr\u00FCft", "\u201Enicht gepr\u00FCft\u201C ist keine Farbe wie #d9622b."},
        {"Farbe", "", "\u201E\u201C ist keine Farbe wie #d9622b."},
        {"Farbe", "#12345", "\u201E#12345\u201C ist keine Farbe wie #d9622b."},
        {"Farbe", "#ggg", "\u201E#ggg\u201C ist keine Farbe wie #d9622b."},
        {"Farbe", "red", "\u201Ered\u201C ist keine Farbe wie #d9622b."},
        {"Farbe", "url(x)", "\u201Eurl(x)\u201C ist keine Farbe wie #d9622b."},
        {"Farbe", huge, "\u201E" + std::string(40, 'y') + "\u2026\u201C ist keine Farbe wie #d9622b."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20) + " " + c.color.value_or("none").substr(0, 20));
        // The colour key is left out when a case has none, so creation falls back to the palette.
        nlohmann::json create_args{{"name", c.name}};
        if (c.color) create_args["color"] = *c.color;
        const auto created = call("create_tag", create_args.dump());
        // An update always needs a colour, so `#000000` stands in when the case gives none.
        const auto updated =
            call("update_tag", nlohmann::json{{"id", kept.at("id")}, {"name", c.name}, {"color", c.color.value_or("#000000")}}.dump());
        // Answers are shown cut short: some carry megabytes when they are wrong.
        const auto brief = [](const InvocationAnswer& answer) { return (answer ? *answer : answer.error()).substr(0, 300); };
        // A refused case must be refused alike by create and update.
        if (c.refusal) {
            EXPECT_TRUE(created == refused("invalid input: " + *c.refusal)) << brief(created);
            EXPECT_TRUE(updated == refused("invalid input: " + *c.refusal)) << brief(updated);
            continue;
        }
        ASSERT_TRUE(created) << brief(created);
        // An accepted name is stored trimmed.
        EXPECT_EQ(nlohmann::json::parse(*created).at("name"), core::trim_white_space(c.name));
        // The same name is taken now by the created tag.
        EXPECT_TRUE(updated == refused("invalid input: Den Tag \u201E" + std::string(core::trim_white_space(c.name)) +
                                       "\u201C gibt es schon."))
            << brief(updated);
    }
    const auto all = nlohmann::json::parse(call("tags").value());
    // `Bleibt` plus the two accepted cases; no refused case left a tag behind.
    ASSERT_EQ(all.size(), 3u);
    // At most 100 characters of at most two bytes each in these cases gives at most 200 bytes.
    for (const auto& stored : all) EXPECT_LE(stored.at("name").get<std::string>().size(), 200u);
    // No update reached the kept tag: all of them were refused, either as invalid or as
    // duplicates.
    const auto bleibt = std::find_if(all.begin(), all.end(), [&](const auto& t) { return t.at("id") == kept.at("id"); });
    ASSERT_NE(bleibt, all.end());
    EXPECT_EQ(bleibt->at("name"), "Bleibt");
    EXPECT_EQ(bleibt->at("color"), kept.at("color"));
}

}  // namespace
}  // namespace ombrelin::app::test
