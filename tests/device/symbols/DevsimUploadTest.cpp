// Upload, refresh and resolution of the plant device (tests/device/data/plant.json) served by
// zuvo-devsim over TCP: a few hundred symbols of every kind arrive in the fewest round trips the
// sum limits allow, cut-off entries and unknown methods come in later passes, the path sets
// reach members of array elements, and malformed entries fail their own symbol only.
#include "device/oxa/KavOxaDll.h"
#include "tests/device/DevsimProcess.h"
#include "tests/device/DeviceDatatypes.h"

#include <gtest/gtest.h>

namespace ZuvoOxa {
namespace devsim_upload_test {

using testing::DeviceDescriptionTypes;
using testing::DevsimProcess;

class PlantUpload : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        process = new DevsimProcess();
        const std::string path = DevsimProcess::data_path("data/plant.json");
        startError = process->start_with_file(path) ? "" : process->error();
        types = new DeviceDescriptionTypes();
        std::string error;
        if (!testing::load_description_types(path, *types, error)) {
            startError = error;
        }
    }
    static void TearDownTestSuite()
    {
        delete process;
        delete types;
        process = nullptr;
        types = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(startError.empty()) << startError;
        port_ = open_tcp_port("127.0.0.1", process->port());
        runtime_ = provider_.get_runtime("PLANT", false);
        RuntimeSettings settings = runtime_->settings();
        settings.target.port = 851;
        runtime_->set_settings(settings);
        testing::store_datatypes(provider_, *runtime_, types->datatypes);
    }
    void TearDown() override { close_port(port_); }

    // The symbols as a user names them: methods with "." (the device knows them under "#").
    static std::vector<UniqueOxaPath> user_paths()
    {
        std::vector<UniqueOxaPath> paths;
        for (std::string name : types->symbolNames) {
            std::replace(name.begin(), name.end(), '#', '.');
            paths.emplace_back(name);
        }
        return paths;
    }
    SymbolInfoPtr record(const std::string& path) { return runtime_->symbols.find(UniqueOxaPath(path), true); }

    static inline DevsimProcess* process = nullptr;
    static inline DeviceDescriptionTypes* types = nullptr;
    static inline std::string startError;
    int32_t port_ = 0;
    OxaSymbolProvider provider_;
    RuntimeConfigPtr runtime_;
};

TEST_F(PlantUpload, UploadsRefreshesAndResolvesInFewRoundTrips)
{
    const std::vector<UniqueOxaPath> paths = user_paths();
    ASSERT_GT(paths.size(), 250u);
    const uint64_t before = port_call_count(port_);
    ASSERT_FALSE(provider_.update_symbols(runtime_, paths, port_).failed());
    // 584 sub-requests in two exchanges (500 per exchange), one second pass for the cut-off,
    // failed and unknown entries, one fetch of the methods under "#".
    EXPECT_EQ(port_call_count(port_) - before, 4u);

    std::size_t valid = 0;
    for (const UniqueOxaPath& path : paths) {
        const SymbolInfoPtr r = record(path.str());
        ASSERT_NE(r, nullptr) << path.str();
        if (path.str().starts_with("BAD.")) {
            continue;
        }
        EXPECT_TRUE(r->is_valid()) << path.str() << " status " << r->status << " value " << r->statusValue;
        valid += r->is_valid();
    }
    EXPECT_EQ(valid, paths.size() - 5);
    EXPECT_EQ(record("GVL.counter25")->typeName, "INT"); // its 300-byte comment cut the first read
    EXPECT_EQ(record("MAIN.station3.reset")->methodName, "reset");
    EXPECT_EQ(record("MAIN.readonly2")->attributes.size(), 2u);

    // Malformed entries: each one its own clear failure.
    const struct {
        const char* path;
        uint32_t status;
        uint32_t value;
    } bad[] = {
        {"BAD.namePastEnd", SymbolStatusInfoFailed, HMI_OXA_E_PARSE_DATA},
        {"BAD.typePastEnd", SymbolStatusInfoFailed, HMI_OXA_E_PARSE_DATA},
        {"BAD.hugeEntry", SymbolStatusInfoFailed, HMI_OXA_E_PARSE_DATA},
        {"BAD.attributesPastEnd", SymbolStatusInfoFailed, HMI_OXA_E_PARSE_DATA},
        {"BAD.typeSize", SymbolStatusInfoFailed, HMI_OXA_E_INVALID_SYMBOL_TYPE},
    };
    for (const auto& b : bad) {
        EXPECT_EQ(record(b.path)->status, b.status) << b.path;
        EXPECT_EQ(record(b.path)->statusValue, b.value) << b.path;
        EXPECT_EQ(record(b.path)->handle, 0u) << b.path;
    }

    EXPECT_FALSE(provider_.finish_refresh(*runtime_).failed());
    // The self-containing structure is reported; everything else is walked.
    const OxaError refreshError = provider_.refresh(*runtime_);
    EXPECT_EQ(refreshError.code, 0x100022u);
    EXPECT_NE(refreshError.message.find("'ST_Cycle' contains itself"), std::string::npos) << refreshError.message;
    EXPECT_NE(refreshError.message.find("[MAIN.cycle"), std::string::npos) << refreshError.message;

    EXPECT_TRUE(runtime_->is_read_only(UniqueOxaPath("MAIN.line4.count")));
    EXPECT_TRUE(runtime_->is_read_only(UniqueOxaPath("MAIN.line4.motors[3].serial")));
    EXPECT_FALSE(runtime_->is_read_only(UniqueOxaPath("MAIN.line4.motors[3].speed")));
    EXPECT_TRUE(runtime_->is_read_only(UniqueOxaPath("MAIN.station2.line.motors[1].serial")));
    EXPECT_TRUE(runtime_->is_hidden(UniqueOxaPath("MAIN.line4.secret")));
    EXPECT_TRUE(runtime_->is_hidden(UniqueOxaPath("MAIN.hidden1")));
    EXPECT_TRUE(runtime_->is_read_only(UniqueOxaPath("MAIN.readonly5")));
    EXPECT_TRUE(runtime_->in_indirect_set(UniqueOxaPath("GVL.pMotor1")));
    EXPECT_TRUE(runtime_->in_indirect_set(UniqueOxaPath("MAIN.line1.drive")));
    EXPECT_TRUE(runtime_->is_read_only(UniqueOxaPath("GVL.motorAlias1.serial")));

    // User paths resolve to device paths (zero-based indices mapped to the lower bounds).
    const struct {
        const char* user;
        const char* device;
    } resolved[] = {
        {"MAIN.line2.motors[0].speed", "MAIN.line2.motors[1].speed"},
        {"GVL.cells3[0]", "GVL.cells3[-2]"},
        {"GVL.matrix[2,1]", "GVL.matrix[3,1]"},
        {"MAIN.station1.line.cells[4]", "MAIN.station1.line.cells[2]"},
        {"GVL.motorAlias1.speed", "GVL.motorAlias1.speed"},
    };
    for (const auto& r : resolved) {
        std::vector<UniqueOxaPath> toUpload;
        const PathResolution result = provider_.resolve_paths(*runtime_, UnqualifiedOxaPath(r.user), toUpload);
        EXPECT_FALSE(result.error.failed()) << r.user << ": " << result.error.message;
        EXPECT_EQ(result.path.str(), r.device) << r.user;
        ASSERT_EQ(toUpload.size(), 1u) << r.user;
        EXPECT_EQ(toUpload[0].str(), r.device) << r.user;
        // The resolved part is fetched like any symbol; the device serves it from its datatypes.
        EXPECT_FALSE(provider_.update_symbols(runtime_, toUpload, port_).failed());
        EXPECT_TRUE(record(r.device)->is_valid()) << r.device;
    }
    std::vector<UniqueOxaPath> none;
    const PathResolution outOfRange = provider_.resolve_paths(*runtime_, UnqualifiedOxaPath("GVL.cells1[5]"), none);
    EXPECT_EQ(outOfRange.error.code, 0x100049u);

    // Everything is known now: a second upload of the same list costs no round trip.
    const uint64_t again = port_call_count(port_);
    ASSERT_FALSE(provider_.update_symbols(runtime_, paths, port_).failed());
    EXPECT_LE(port_call_count(port_) - again, 2u); // only the malformed ones are asked again
}

} // namespace devsim_upload_test
} // namespace ZuvoOxa
