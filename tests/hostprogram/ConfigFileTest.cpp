// Writing one member into the configuration file while an editor may save it: a save that comes
// between the write's read and its rename is read and merged into again, never lost.
#include "hostprogram/program/ConfigFile.h"

#include "hostprogram/common/JsonValue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace config_file_test {

namespace fs = std::filesystem;
using ZuvoSrv::Value;

// Reads the whole file in binary mode, so no newline translation happens; a missing file gives
// empty text.
std::string read_text(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets its own folder, named from the process id and the test name, so concurrent runs
// do not share files. Any leftover folder is removed before use.
class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("zuvo-config-file-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        file_ = dir_ / "config.json";
        // Starts each test from a file that holds only the Plant namespace.
        save_as_editor(R"({"namespaces": {"Plant": {"endpoint": "opc.tcp://localhost:4840"}}})");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Saves in place, as an editor does; the text grows with each save, so it shows in the size.
    void save_as_editor(const std::string& text) const { std::ofstream(file_, std::ios::binary) << text; }
    // Parses the file as it is now. Unparsable text fails the test and yields an empty Value.
    Value saved() const
    {
        ZuvoSrv::HostJson::ParseError error;
        auto root = ZuvoSrv::HostJson::parse(read_text(file_), error);
        EXPECT_TRUE(root) << read_text(file_);
        return root ? *root : Value();
    }
    // Counts every entry in the folder, so a temporary file left next to config.json would raise
    // the count above one.
    std::size_t files_in_folder() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
    fs::path file_;
};

// The callback runs once per try, between the read and the rename. On the first try it saves an
// editor text that adds the Line namespace.
TEST_F(ConfigFile, ASaveBeforeTheRenameIsMergedIntoAgain)
{
    int saves = 0;
    std::string error;
    const bool written = ZuvoSrv::ConfigFile::merge_member(
        file_.string(), "securitySettings::S1::clientPrivatekey", Value("QUJD"), error, [&] {
            // Only the first call saves, so the second try finds the file unchanged and writes.
            if (saves++ == 0) {
                save_as_editor(R"({"namespaces": {"Plant": {"endpoint": )"
                               R"("opc.tcp://localhost:4840"}, "Line": {}}})");
            }
        });
    ASSERT_TRUE(written) << error;
    // Two calls mean the change was noticed and the write tried again exactly once.
    EXPECT_EQ(saves, 2) << "read again once";
    const Value root = saved();
    EXPECT_TRUE(root["namespaces"].find("Line")) << "the editor's save stays: " << read_text(file_);
    EXPECT_EQ(root["securitySettings"]["S1"]["clientPrivatekey"], Value("QUJD"));
    // Only config.json remains; the temporary file was renamed over it.
    EXPECT_EQ(files_in_folder(), 1u);
}

// Every call saves new text, so each try sees a changed file and merge_member gives up.
TEST_F(ConfigFile, AFileThatChangesAtEveryTryIsLeftAsTheEditorSavedIt)
{
    int saves = 0;
    std::string last;
    std::string error;
    const bool written = ZuvoSrv::ConfigFile::merge_member(
        file_.string(), "securitySettings::S1::clientPrivatekey", Value("QUJD"), error, [&] {
            // The namespace name gains one 'x' per call ("Nx", "Nxx", …), so each save differs
            // from the one before.
            last = R"({"namespaces": {"Plant": {"endpoint": "opc.tcp://localhost:4840"}, "N)" +
                   std::string(static_cast<std::size_t>(++saves), 'x') + R"(": {}}})";
            save_as_editor(last);
        });
    EXPECT_FALSE(written);
    // The error names the file, the number of tries (5) and the member path.
    EXPECT_EQ(error, "configuration file '" + file_.string() +
                         "' changed at each of 5 tries to write the member 'securitySettings::S1::clientPrivatekey' "
                         "into it");
    // The file holds the editor's last save untouched, not a merged version of it.
    EXPECT_EQ(read_text(file_), last);
    EXPECT_EQ(files_in_folder(), 1u) << "no temporary file is left";
}

} // namespace config_file_test
