// Saving an attachment into Downloads: a free numbered name, never a hidden file, never a file
// or link replaced or followed, nothing left behind by a failed write.

#include "command_fixture.hpp"

#include <mail_core/base64.hpp>
#include <mail_core/unicode.hpp>

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ombrelin::app::test {
namespace {

namespace fs = std::filesystem;
using core::FolderRole;

std::string with_attachment(const std::string& content) {
    return "From: a@example.org\r\nSubject: Anhang\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\nContent-Type: text/plain\r\n\r\nSiehe Anhang.\r\n"
           "--m\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"x.bin\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" +
           core::base64_encode_lines(content, 76) + "\r\n--m--\r\n";
}

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Saving : public CommandTest {
public:
    void SetUp() override {
        account = add_account("anna", auth::Secret::password("pw"));
        message = stored_message(account, add_folder(account, "INBOX", FolderRole::inbox).id, 1, with_attachment(content));
    }
    void TestBody() override {}

    void store_attachment(const std::string& bytes) {
        message = stored_message(account, add_folder(account, "Gross", FolderRole::other).id, 1, with_attachment(bytes));
    }

    InvocationAnswer save(const std::string& filename, std::uint64_t index = 0) {
        return call("save_attachment", R"({"id": )" + std::to_string(message) + R"(, "index": )" + std::to_string(index) +
                                            R"(, "filename": )" + quoted(filename) + "}");
    }
    // The answer for a file written into Downloads under that name.
    InvocationAnswer saved_as(const std::string& name) { return answered(quoted((downloads / name).string())); }

    const std::string content = "Inhalt des Anhangs";
    const fs::path downloads = home / "Downloads";
    store::Account account;
    std::int64_t message = 0;
};

TEST_F(Saving, NamesAreCleanedAndNumberedBeforeTheLastExtension) {
    const std::pair<std::string, std::string> cases[] = {
        {"a.tar.gz", "a.tar.gz"},
        {"a.tar.gz", "a.tar (1).gz"},
        {"a.tar.gz", "a.tar (2).gz"},
        {".bashrc", "_bashrc"},
        {".bashrc", "_bashrc (1)"},
        {".", "_"},
        {"..", "__"},
        {"...x", "___x"},
        {"a/b:c", "a_b_c"},
        {"..\\..\\etc\\passwd", "___.._etc_passwd"},
        {"?*\"<>|", "______"},
        {std::string("a\x01\x1f") + "\u0085\u009f\u00a0b", "a____\u00a0b"},
        {"", "Anhang"},
        {"   ", "Anhang (1)"},
        {" \t ", " _ "},
        {"Rechnung", "Rechnung"},
        {"Rechnung", "Rechnung (1)"},
    };
    for (const auto& [given, name] : cases) {
        EXPECT_EQ(save(given), saved_as(name)) << given;
        EXPECT_EQ(read(downloads / name), content) << given;
    }
    EXPECT_EQ(save("x", 1), refused("Anhang nicht gefunden"));
    EXPECT_EQ(save("x", 99), refused("Anhang nicht gefunden"));
}

// A name longer than the file system takes is shortened at the end of its stem, never inside a
// character, and keeps its extension, numbered variants included; direction controls, which
// would show the name as another one, are dropped.
TEST_F(Saving, OverlongNamesAreShortenedAndDirectionControlsDropped) {
    std::string umlauts;
    for (int i = 0; i < 300; ++i) umlauts += "\u00e4";
    const std::string long_extension = "a." + std::string(300, 'x');
    const struct {
        std::string given;
        std::string stem_start;
        std::string extension;
    } cases[] = {
        {std::string(300, 'r') + ".pdf", "rrrr", ".pdf"},
        {umlauts + ".txt", "\u00e4\u00e4", ".txt"},
        {long_extension, "a.xxx", ""},
        {"rechnung\u202Etxt.exe", "rechnungtxt", ".exe"},
        {"\u2066\u2067\u2068\u2069\u202A\u202B\u202C\u202D", "Anhang", ""},
    };
    for (const auto& c : cases) {
        for (int copy = 0; copy < 2; ++copy) {
            const auto answer = save(c.given);
            ASSERT_TRUE(answer) << answer.error();
            const fs::path path = nlohmann::json::parse(*answer).get<std::string>();
            const std::string name = path.filename().string();
            SCOPED_TRACE(name);
            EXPECT_EQ(path.parent_path(), downloads);
            EXPECT_LE(name.size(), 255u);
            EXPECT_TRUE(core::is_valid_utf8(name));
            EXPECT_TRUE(name.starts_with(c.stem_start));
            EXPECT_TRUE(name.ends_with((copy ? " (1)" : "") + c.extension));
            EXPECT_EQ(read(path), content);
        }
    }
}

TEST_F(Saving, NumberingGoesOnPastNineAndNinetyNine) {
    std::ofstream(downloads / "n.txt") << "alt";
    for (int i = 1; i < 100; ++i) std::ofstream(downloads / ("n (" + std::to_string(i) + ").txt")) << "alt";
    EXPECT_EQ(save("n.txt"), saved_as("n (100).txt"));
    EXPECT_EQ(read(downloads / "n (9).txt"), "alt");
    EXPECT_EQ(read(downloads / "n (99).txt"), "alt");
}

// Whatever is in the way counts as taken and is left as it is: a folder, a dangling link (whose
// target is never created) and a link to a file (never written through).
TEST_F(Saving, FoldersAndLinksOfTheNameAreTakenAndNeverFollowed) {
    fs::create_directory(downloads / "ordner.pdf");
    fs::create_symlink(home / "nirgends.pdf", downloads / "lose.pdf");
    std::ofstream(home / "ziel.pdf") << "fremd";
    fs::create_symlink(home / "ziel.pdf", downloads / "link.pdf");
    EXPECT_EQ(save("ordner.pdf"), saved_as("ordner (1).pdf"));
    EXPECT_EQ(save("lose.pdf"), saved_as("lose (1).pdf"));
    EXPECT_EQ(save("link.pdf"), saved_as("link (1).pdf"));
    EXPECT_FALSE(fs::exists(home / "nirgends.pdf"));
    EXPECT_EQ(read(home / "ziel.pdf"), "fremd");
    EXPECT_TRUE(fs::is_empty(downloads / "ordner.pdf"));
}

// A Downloads folder that is itself a link (the user's own set-up) is followed.
TEST_F(Saving, DownloadsItselfMayBeALinkButIsNeverCreated) {
    fs::create_directory(home / "Echt");
    fs::create_symlink(home / "Echt", home / "Verweis");
    handle->set_download_dir(home / "Verweis");
    EXPECT_EQ(save("a.txt"), answered(quoted((home / "Verweis" / "a.txt").string())));
    EXPECT_EQ(read(home / "Echt" / "a.txt"), content);

    // A missing folder is named, and neither it nor a folder above it is created.
    for (const fs::path& missing : {home / "Fehlt", home / "Fehlt" / "Downloads"}) {
        handle->set_download_dir(missing);
        EXPECT_EQ(save("a.txt"), refused("Der Downloads-Ordner \u201E" + missing.string() + "\u201C existiert nicht."));
        EXPECT_FALSE(fs::exists(home / "Fehlt"));
    }
    // Something else in its place still gets the system's text.
    std::ofstream(home / "Datei") << "x";
    handle->set_download_dir(home / "Datei");
    EXPECT_EQ(save("a.txt"), refused("Not a directory"));

    handle->set_download_dir(std::unexpected(std::string("unknown path")));
    EXPECT_EQ(save("a.txt"), refused("unknown path"));
}

// In a child process whose files may not grow past 4 KiB (and which survives the signal for
// that): the write fails midway, its text is the answer and no part of the file stays.
TEST(SavingInAChild, AWriteFailingMidwayLeavesNoFile) {
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        int status = 10;
        {
            Saving test;
            test.SetUp();
            test.store_attachment(std::string(64 * 1024, 'x'));
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const auto answer = test.save("gross.bin");
            const bool left = fs::exists(test.downloads / "gross.bin");
            status = answer == refused("File too large") && !left ? 0 : 1;
        }
        std::_Exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace ombrelin::app::test
