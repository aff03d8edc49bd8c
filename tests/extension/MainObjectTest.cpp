// The extension's entry point and main object: creation, registrations, result-code texts,
// built-in commands and shutdown.
#include "extension/core/ZuvoOpcUa.h"
#include "tests/extension/RecordingHost.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace main_object_test {

using ExtInterface = int (*)(ZuvoSrv::IZuvoSrvExtHost*, ZuvoSrv::IZuvoSrvExt**, double*);

// Builds the library path from ZUVO_BINARY_DIR, or from the current directory when that variable
// is unset: "/build" gives "/build/lib/libZuvoOpcUa.so".
std::string extension_path()
{
    const char* dir = std::getenv("ZUVO_BINARY_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/lib/libZuvoOpcUa.so";
}

// The built extension, loaded as the host loads it.
class LoadedExtension : public ::testing::Test {
protected:
    void SetUp() override
    {
        // RTLD_NOW resolves every symbol at load, so an unresolved one fails here with dlerror's
        // text rather than at the first call; RTLD_LOCAL keeps the library's symbols out of the
        // global namespace.
        handle_ = dlopen(extension_path().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        // The entry point is looked up by its unmangled C name and called through the
        // three-argument signature declared above.
        entry_ = reinterpret_cast<ExtInterface>(dlsym(handle_, "ext_interface"));
        ASSERT_NE(entry_, nullptr);
    }
    void TearDown() override
    {
        // ext_interface handed the test's host to the process-wide API; it dies with the test.
        ZuvoSrv::initialize_api(nullptr);
        // A failed ASSERT in SetUp returns early, so the handle may still be null here.
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    void* handle_ = nullptr;
    ExtInterface entry_ = nullptr;
};

TEST_F(LoadedExtension, NullOutPointersCreateNothing)
{
    ZuvoTest::RecordingHost host;
    // A non-null sentinel that is never dereferenced shows whether the entry point writes the out
    // pointer when the version pointer is null.
    ZuvoSrv::IZuvoSrvExt* extension = reinterpret_cast<ZuvoSrv::IZuvoSrvExt*>(0x1);
    EXPECT_EQ(entry_(&host, &extension, nullptr), 0);
    EXPECT_EQ(extension, reinterpret_cast<ZuvoSrv::IZuvoSrvExt*>(0x1)) << "left untouched";
    double version = -1;
    // With a null extension pointer the call still answers 0, and the version is not written
    // either.
    EXPECT_EQ(entry_(&host, nullptr, &version), 0);
    EXPECT_EQ(version, -1);
}

TEST_F(LoadedExtension, CreatesTheExtensionAndReportsVersion16)
{
    ZuvoTest::RecordingHost host;
    ZuvoSrv::IZuvoSrvExt* extension = nullptr;
    double version = 0;
    // The call hands back the extension and its version through the out pointers.
    ASSERT_EQ(entry_(&host, &extension, &version), 0);
    ASSERT_NE(extension, nullptr);
    EXPECT_EQ(version, 16.0);
    EXPECT_STREQ(extension->error_text(0x80340000).name(), "BadNodeIdUnknown");
    // The test owns the created extension and deletes it here, before TearDown's dlclose unmaps
    // the library that holds its destructor.
    delete extension;
}

TEST_F(LoadedExtension, ExportsOnlyExtInterface)
{
    // nm -D --defined-only lists only the symbols the library defines in its dynamic table; the
    // path is single-quoted for the shell.
    const std::string command = "nm -D --defined-only '" + extension_path() + "'";
    // pclose as the deleter closes the pipe on every exit from the test, including a failed
    // ASSERT.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    std::string symbols;
    char line[512];
    while (fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::string text(line);
        // Only code and data symbols count; the dynamic section names versions and the like too.
        const auto type = text.size() > 17 ? text[17] : ' ';
        // With 64-bit addresses an nm line is 16 hex digits, a space, the type letter at column
        // 17, then the name from column 19: "0000000000001234 T ext_interface\n" keeps
        // "ext_interface\n".
        if (type == 'T' || type == 'D' || type == 'B' || type == 'R' || type == 'W' || type == 'V') {
            symbols += text.substr(19);
        }
    }
    // The collected names must be exactly ext_interface and its newline, so any other exported
    // code or data symbol fails the test.
    EXPECT_EQ(symbols, "ext_interface\n");
}

TEST(MainObject, InitRegistersShutdownRequestThenConfigurationListener)
{
    ZuvoTest::RecordingHost host;
    // The main object is built directly from the linked code here, not through dlopen.
    ZuvoOpcUa::ZuvoOpcUa extension(&host);
    EXPECT_TRUE(extension.init(ZuvoSrv::Context("test")).ok());
    // init makes exactly three registrations, in the order shutdown, request, then configuration;
    // only the last carries settings.
    ASSERT_EQ(host.registrations.size(), 3u);
    EXPECT_EQ(host.registrations[0].listener->type(), ZuvoSrv::ListenerType::Shutdown);
    EXPECT_FALSE(host.registrations[0].withSettings);
    EXPECT_EQ(host.registrations[1].listener->type(), ZuvoSrv::ListenerType::Request);
    EXPECT_FALSE(host.registrations[1].withSettings);
    EXPECT_EQ(host.registrations[2].listener->type(), ZuvoSrv::ListenerType::Config);
    ASSERT_TRUE(host.registrations[2].withSettings);

    // The expected settings are a vector holding one struct, with flags 240 and paths ["*"].
    ZuvoSrv::Value record(ZuvoSrv::ValueType::Struct);
    record.insert("flags", ZuvoSrv::Value(240));
    ZuvoSrv::Value paths(ZuvoSrv::ValueType::Vector);
    paths << ZuvoSrv::Value("*");
    record.insert("paths", paths);
    ZuvoSrv::Value expected(ZuvoSrv::ValueType::Vector);
    expected << record;
    EXPECT_EQ(host.registrations[2].settings, expected);
    EXPECT_EQ(extension.handle_shutdown(ZuvoSrv::Context()), ZuvoSrv::HMI_E_SUCCESS);
}

TEST(MainObject, ErrorTextNamesEveryResultItAnswers)
{
    ZuvoTest::RecordingHost host;
    ZuvoOpcUa::ZuvoOpcUa extension(&host);
    // Codes without a name come back as their unsigned decimal value: 0x00010020 gives "65568" and
    // 0xFFFFFFFF gives "4294967295".
    const struct {
        uint32_t code;
        const char* text;
    } cases[] = {
        {0x80340000, "BadNodeIdUnknown"},
        {0x00000000, "Good"},
        {0x40000000, "Uncertain"},
        {0xA0060000, "BadHostUnknown"},
        {0x80520000, "BadSempahoreFileMissing"},
        // Statuses the client stack emits, named from its own table.
        {0x80AE0000, "BadConnectionClosed"},
        {0x80E60000, "BadSecurityModeInsufficient"},
        {0x81140000, "BadCertificatePolicyCheckFailed"},
        {0x805F0000, "BadNodeClassInvalid"},
        {0x80340400, "BadNodeIdUnknown"},
        // The extension's own results and the host codes it answers.
        {1, "NO_CONNECTION"},
        {257, "FAIL"},
        {269, "INVALID_PARAMETER"},
        {272, "NOT_IMPLEMENTED"},
        {293, "INVALID_SYMBOL"},
        {0x00010005, "SYMBOL_LIST_BUSY"},
        {0x00010006, "SUB_ELEMENT_NOT_FOUND"},
        {0x00010007, "PATH_NOT_RESOLVED"},
        {0x0001000B, "UNSUPPORTED_TYPE"},
        {0x00010020, "65568"},
        {0xFFFFFFFF, "4294967295"},
    };
    for (const auto& c : cases) {
        // On failure the code is printed in hexadecimal, as the table writes it.
        EXPECT_STREQ(extension.error_text(c.code).name(), c.text) << std::hex << c.code;
    }
}

TEST(MainObject, ConfigurationListenerOperationsAnswerSuccess)
{
    ZuvoTest::RecordingHost host;
    ZuvoOpcUa::ZuvoOpcUa extension(&host);
    // Each configuration operation reports ok even though no configuration has been loaded.
    EXPECT_TRUE(extension.handle_config_begin_update(ZuvoSrv::Context()).ok());
    EXPECT_TRUE(extension.handle_config_end_update(ZuvoSrv::Context()).ok());
    EXPECT_TRUE(extension.handle_config_reloaded(ZuvoSrv::Context("x")).ok());
}

TEST(MainObject, AnswersBuiltInAndUnknownCommandsInOrder)
{
    ZuvoTest::RecordingHost host;
    ZuvoOpcUa::ZuvoOpcUa extension(&host);
    extension.init(ZuvoSrv::Context());
    ZuvoSrv::CommandGroup group;
    // Six commands are answered in order in one group; "diagnostics" and "ListSymbolsX" count as
    // unknown, so mappings must match exactly.
    for (const char* mapping :
         {"Diagnostics", "NoSuchThing", "diagnostics", "ListSymbolsX", "GetDefinitionsOfAll", "ListSymbols"}) {
        group.add().set_mapping(mapping);
    }
    extension.handle_request(ZuvoSrv::Context(), group);

    auto command = group.begin_vector();
    ZuvoSrv::Value diagnostics(ZuvoSrv::ValueType::Struct);
    diagnostics.insert("diag_namespaces", ZuvoSrv::Value(ZuvoSrv::ValueType::Map));
    // With no namespace configured, Diagnostics answers a struct whose diag_namespaces is an empty
    // map.
    EXPECT_EQ(*command->read_value(), diagnostics);
    EXPECT_EQ(command->extension_result(), 0u);
    // Each of the three unknown mappings gets an explicit result of 0 and no read value.
    for (int unknown = 0; unknown < 3; ++unknown) {
        ++command;
        EXPECT_TRUE(command->has_extension_result()) << command->mapping();
        EXPECT_EQ(command->extension_result(), 0u) << command->mapping();
        EXPECT_FALSE(command->read_value()->isset()) << command->mapping();
    }
    ++command;
    EXPECT_EQ(*command->read_value(), ZuvoSrv::Value(ZuvoSrv::ValueType::Map))
        << "definitions before the first symbol-list pass";
    ++command;
    EXPECT_EQ(command->extension_result(), 0u);
    // ListSymbols answers 0 with a Null value rather than failing.
    EXPECT_EQ(command->read_value()->type(), ZuvoSrv::ValueType::Null) << "no list generated yet";
    extension.handle_shutdown(ZuvoSrv::Context());
}

TEST(MainObject, GetSchemaChecksThePathAndTheNamespace)
{
    ZuvoTest::RecordingHost host;
    ZuvoOpcUa::ZuvoOpcUa extension(&host);
    extension.init(ZuvoSrv::Context());
    // A path without "::", or an empty one, gives 293 with no text; the other two paths give 1,
    // with the reason in the result string.
    const struct {
        const char* path;
        uint32_t result;
        const char* resultString;
    } cases[] = {
        {"Root", 293, ""},
        {"", 293, ""},
        {"Numeric::Plant1", 1, "LIST_SYMBOLS_INVALID_STATE: the path names no namespace"},
        {"Root::Unconfigured::Motor", 1, "LIST_SYMBOLS_INVALID_STATE: no namespace \"Unconfigured\" is configured"},
    };
    for (const auto& c : cases) {
        // A fresh group for each case keeps every result tied to its own request.
        ZuvoSrv::CommandGroup group;
        auto& command = group.add();
        command.set_mapping("GetSchema");
        command.set_write_value(ZuvoSrv::Value(c.path));
        extension.handle_request(ZuvoSrv::Context(), group);
        EXPECT_EQ(command.extension_result(), c.result) << c.path;
        EXPECT_STREQ(command.result_string(), c.resultString) << c.path;
        // No case writes a read value, whatever its result.
        EXPECT_FALSE(command.read_value()->isset()) << c.path;
    }
    extension.handle_shutdown(ZuvoSrv::Context());
}

} // namespace main_object_test
