// Creating and renaming tags: names trimmed and unique without regard to ASCII case, keywords
// fixed at creation and numbered while taken, colours from the palette.

#include "command_fixture.hpp"

namespace ombrelin::app::test {
namespace {

class Tags : public CommandTest {
protected:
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
    const auto urlaub = create("  Urlaub ");
    EXPECT_EQ(urlaub.at("name"), "Urlaub");
    EXPECT_EQ(call("create_tag", R"({"name": "urlaub"})"),
              refused("invalid input: Den Tag \u201Eurlaub\u201C gibt es schon."));
    EXPECT_EQ(call("create_tag", R"({"name": " \t"})"), refused("invalid input: Der Tag braucht einen Namen."));
    const auto id = std::to_string(urlaub.at("id").get<std::int64_t>());
    EXPECT_EQ(tag("update_tag", R"({"id": )" + id + R"(, "name": "URLAUB", "color": "#000000"})"),
              nlohmann::json::parse(R"({"id": )" + id +
                                    R"(, "name": "URLAUB", "color": "#000000", "keyword": "Urlaub", "total": 0, "unread": 0})"));
    EXPECT_EQ(call("update_tag", R"({"id": 999999, "name": "x", "color": "#000000"})"), refused("not found: record"));
    const auto all = nlohmann::json::parse(call("tags").value());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].at("name"), "URLAUB");
}

TEST_F(Tags, KeywordsComeFromTheNameAndAreNumberedWhileTaken) {
    const std::pair<std::string, std::string> keywords[] = {
        {"Wichtig", "Wichtig"},
        {"zu tun", "$ob_7a752074756e"},
        {"M\u00FCll", "$ob_4dc3bc6c6c"},
        {"junk", "$ob_6a756e6b"},
        {"Forwarded", "$ob_466f72776172646564"},
    };
    for (const auto& [name, keyword] : keywords) EXPECT_EQ(create(name).at("keyword"), keyword) << name;

    const auto alpha = create("Alpha");
    tag("update_tag", R"({"id": )" + std::to_string(alpha.at("id").get<std::int64_t>()) +
                          R"(, "name": "Beta", "color": "#111111"})");
    const auto second = create("Alpha");
    EXPECT_EQ(second.at("keyword"), "Alpha2");
    tag("update_tag", R"({"id": )" + std::to_string(second.at("id").get<std::int64_t>()) +
                          R"(, "name": "Gamma", "color": "#111111"})");
    const auto third = create("ALPHA");
    EXPECT_EQ(third.at("keyword"), "ALPHA3");
    for (const auto* deleted : {&alpha, &third}) {
        EXPECT_EQ(call("delete_tag", R"({"id": )" + std::to_string(deleted->at("id").get<std::int64_t>()) + "}"),
                  answered("null"));
    }
    EXPECT_EQ(create("Alpha").at("keyword"), "Alpha");
}

TEST_F(Tags, ColoursFollowThePaletteByTheNumberOfTags) {
    const std::vector<std::string> palette{"#d9622b", "#2f7fd8", "#2e9b5f", "#a855c7",
                                           "#c7962a", "#d0457a", "#1f9aa8", "#7a7f8c"};
    for (std::size_t i = 0; i < palette.size(); ++i) EXPECT_EQ(create("T" + std::to_string(i)).at("color"), palette[i]);
    EXPECT_EQ(create("T8").at("color"), "#d9622b");
    EXPECT_EQ(tag("create_tag", R"({"name": "Eigen", "color": "nicht gepr\u00FCft"})").at("color"), "nicht gepr\u00FCft");
    EXPECT_EQ(tag("create_tag", R"({"name": "Null", "color": null})").at("color"), "#2e9b5f");
}

}  // namespace
}  // namespace ombrelin::app::test
